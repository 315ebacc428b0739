// Attack alerts: an attack on one of the local player's entities raises an alert (a message, a
// sound and a ping on the minimap) unless an alert was raised near it shortly before; the ping
// fades after a few seconds; the latest alert stays the place the "last alert" key jumps to.

/** How long a ping shows on the minimap. */
export const PING_LIFETIME_MS = 4000;
/** Within this time and distance of an alert, further attacks raise no new one. */
export const ALERT_QUIET_MS = 12000;
export const ALERT_QUIET_TILES = 12;

export type AlertKind = 'units' | 'base';

export interface Alert {
  x: number;
  y: number;
  kind: AlertKind;
  at: number;
}

export interface Ping {
  x: number;
  y: number;
  kind: AlertKind;
  /** Age as a fraction of the lifetime, 0 (new) to 1 (gone). */
  age: number;
}

export class AlertBoard {
  private alerts: Alert[] = [];

  /** An attack at tile (x, y): answers the new alert, or null when it falls in a quiet one. */
  report(x: number, y: number, kind: AlertKind, now: number): Alert | null {
    this.alerts = this.alerts.filter((a) => now - a.at < Math.max(ALERT_QUIET_MS, PING_LIFETIME_MS));
    const near = this.alerts.some(
      (a) => now - a.at < ALERT_QUIET_MS && Math.hypot(a.x - x, a.y - y) <= ALERT_QUIET_TILES,
    );
    if (near) return null;
    const alert = { x, y, kind, at: now };
    this.alerts.push(alert);
    this.latest = alert;
    return alert;
  }

  /** The pings still shown at `now`. */
  pings(now: number): Ping[] {
    const out: Ping[] = [];
    for (const a of this.alerts) {
      const age = (now - a.at) / PING_LIFETIME_MS;
      if (age >= 0 && age < 1) out.push({ x: a.x, y: a.y, kind: a.kind, age });
    }
    return out;
  }

  /** Where the latest alert was raised (kept after its ping has faded), or null. */
  latest: Alert | null = null;
}
