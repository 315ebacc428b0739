// The match's sound effects, made on the spot with Web Audio from a few oscillators and a noise
// buffer: no sound files. Each sound id of the engine's sound events (and the interface's own
// notices) maps to a short recipe by what it names (construction, impacts, explosions, coins,
// errors, chimes). Playing never waits and never throws: without audio the match goes on silently.
import { effectsGain, type Volumes } from './volume.js';

export type Wave = 'sine' | 'square' | 'triangle' | 'sawtooth' | 'noise';

/** One voice of a sound: a tone (or noise) with a pitch sweep and a fast attack, decaying. */
export interface Voice {
  wave: Wave;
  freq: number;
  freqEnd?: number;
  /** Start after the sound begins, and length, in seconds. */
  at: number;
  dur: number;
  gain: number;
  /** Low-pass cut-off in Hz (noise voices). */
  lowpass?: number;
}

const tone = (wave: Wave, freq: number, at: number, dur: number, gain: number, freqEnd?: number): Voice => ({ wave, freq, freqEnd, at, dur, gain });
const noise = (at: number, dur: number, gain: number, lowpass: number): Voice => ({ wave: 'noise', freq: 0, at, dur, gain, lowpass });

const RECIPES: [RegExp, Voice[]][] = [
  [/error|buzz|cant_carry/, [tone('square', 110, 0, 0.22, 0.18), tone('square', 117, 0, 0.22, 0.12)]],
  [/^click$|select/, [tone('triangle', 1800, 0, 0.03, 0.15, 1200)]],
  [/building_complete/, [tone('sine', 523, 0, 0.12, 0.3), tone('sine', 659, 0.12, 0.12, 0.3), tone('sine', 784, 0.24, 0.25, 0.3)]],
  [/research_complete|upgrade/, [tone('triangle', 659, 0, 0.1, 0.3), tone('triangle', 880, 0.1, 0.1, 0.3), tone('triangle', 1047, 0.2, 0.3, 0.3)]],
  [/alert|under_attack|horn/, [tone('sawtooth', 440, 0, 0.22, 0.16, 330), tone('sawtooth', 440, 0.3, 0.3, 0.16, 300)]],
  [/unit_ready|trained|ack/, [tone('sine', 660, 0, 0.07, 0.22), tone('sine', 880, 0.08, 0.1, 0.22)]],
  [/construction|hammer|build/, [noise(0, 0.05, 0.4, 900), noise(0.18, 0.05, 0.4, 900), noise(0.36, 0.05, 0.4, 900)]],
  [/explosion|cannon|smash|bomb|breath|collapse/, [noise(0, 0.5, 0.5, 600), tone('sine', 70, 0, 0.4, 0.4, 30)]],
  [/_death|die/, [noise(0, 0.25, 0.3, 1200), tone('sine', 300, 0, 0.25, 0.2, 120)]],
  [/arrow|bolt|whoosh|jet|_fire|shoot/, [noise(0, 0.12, 0.25, 3200)]],
  [/melee|impact|hit|attack|knockback/, [noise(0, 0.07, 0.35, 1800), tone('triangle', 180, 0, 0.06, 0.2)]],
  [/trade|merc|coin|purchase|gold/, [tone('sine', 1318, 0, 0.09, 0.2), tone('sine', 1568, 0.07, 0.16, 0.2)]],
  [/spell|cast|magic|heal/, [tone('sine', 880, 0, 0.35, 0.15, 1760), tone('triangle', 440, 0, 0.35, 0.1, 880)]],
];
const DEFAULT_RECIPE: Voice[] = [tone('sine', 440, 0, 0.08, 0.12)];

/** The voices of a sound id (the first recipe whose pattern the id matches). */
export function recipeFor(soundId: string): Voice[] {
  for (const [pattern, voices] of RECIPES) if (pattern.test(soundId)) return voices;
  return DEFAULT_RECIPE;
}

/** The same sound again within this time is skipped (a volley of arrows is one sound). */
export const SOUND_REPEAT_MS = 70;
/** At most this many sounds start within one SOUND_WINDOW_MS. */
export const SOUNDS_PER_WINDOW = 12;
export const SOUND_WINDOW_MS = 250;

type AudioContextCtor = new () => AudioContext;

export class SoundBoard {
  private ctx: AudioContext | null = null;
  private master: GainNode | null = null;
  private noiseBuffer: AudioBuffer | null = null;
  private failed = false;
  private lastPlayed = new Map<string, number>();
  private windowStart = 0;
  private windowCount = 0;
  private gain: number;
  /** Sounds started (for the self-tests and the frame figures). */
  played = 0;

  constructor(
    volumes: Volumes,
    private readonly now: () => number = () => performance.now(),
    private readonly makeContext: (() => AudioContext) | null = null,
  ) {
    this.gain = effectsGain(volumes);
  }

  setVolumes(v: Volumes): void {
    this.gain = effectsGain(v);
    if (this.master) this.master.gain.value = this.gain;
  }

  /** Opens (or resumes) the audio output; call it from a click or key press. Never waits. */
  unlock(): void {
    const ctx = this.context();
    if (ctx && ctx.state === 'suspended') ctx.resume().catch(() => undefined);
  }

  /** Lets the audio output go (the match is over); later sounds are skipped. */
  close(): void {
    this.failed = true;
    const ctx = this.ctx;
    this.ctx = null;
    this.master = null;
    try {
      ctx?.close().catch(() => undefined);
    } catch {
      // Already closed.
    }
  }

  /** Starts the sound and returns at once; `level` scales it (0..1, e.g. by distance). */
  play(soundId: string, level = 1): void {
    if (this.gain <= 0 || level <= 0) return;
    const t = this.now();
    if (t - (this.lastPlayed.get(soundId) ?? -Infinity) < SOUND_REPEAT_MS) return;
    if (t - this.windowStart >= SOUND_WINDOW_MS) {
      this.windowStart = t;
      this.windowCount = 0;
    }
    if (this.windowCount >= SOUNDS_PER_WINDOW) return;
    const ctx = this.context();
    if (!ctx || !this.master) return;
    this.lastPlayed.set(soundId, t);
    this.windowCount++;
    try {
      const start = ctx.currentTime + 0.005;
      for (const v of recipeFor(soundId)) this.voice(ctx, this.master, v, start, Math.min(1, level));
      this.played++;
    } catch {
      // A sound that cannot be made is skipped.
    }
  }

  private context(): AudioContext | null {
    if (this.ctx || this.failed) return this.ctx;
    try {
      const Ctor = (globalThis as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor }).AudioContext ??
        (globalThis as unknown as { webkitAudioContext?: AudioContextCtor }).webkitAudioContext;
      const ctx = this.makeContext ? this.makeContext() : Ctor ? new Ctor() : null;
      if (!ctx) {
        this.failed = true;
        return null;
      }
      this.master = ctx.createGain();
      this.master.gain.value = this.gain;
      this.master.connect(ctx.destination);
      const length = Math.floor(ctx.sampleRate * 0.6);
      this.noiseBuffer = ctx.createBuffer(1, length, ctx.sampleRate);
      const data = this.noiseBuffer.getChannelData(0);
      // Presentation noise, not the simulation's random source.
      for (let i = 0; i < length; i++) data[i] = Math.random() * 2 - 1;
      this.ctx = ctx;
    } catch {
      this.failed = true;
    }
    return this.ctx;
  }

  private voice(ctx: AudioContext, out: AudioNode, v: Voice, start: number, level: number): void {
    const t0 = start + v.at;
    const t1 = t0 + v.dur;
    const env = ctx.createGain();
    env.gain.setValueAtTime(0.0001, t0);
    env.gain.exponentialRampToValueAtTime(Math.max(0.0002, v.gain * level), t0 + Math.min(0.01, v.dur / 4));
    env.gain.exponentialRampToValueAtTime(0.0001, t1);
    env.connect(out);
    let source: AudioScheduledSourceNode;
    if (v.wave === 'noise') {
      const n = ctx.createBufferSource();
      n.buffer = this.noiseBuffer;
      const filter = ctx.createBiquadFilter();
      filter.type = 'lowpass';
      filter.frequency.value = v.lowpass ?? 2000;
      n.connect(filter);
      filter.connect(env);
      source = n;
    } else {
      const o = ctx.createOscillator();
      o.type = v.wave;
      o.frequency.setValueAtTime(v.freq, t0);
      if (v.freqEnd) o.frequency.exponentialRampToValueAtTime(v.freqEnd, t1);
      o.connect(env);
      source = o;
    }
    source.start(t0);
    source.stop(t1 + 0.02);
    source.onended = () => env.disconnect();
  }
}
