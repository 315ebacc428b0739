// Self-check of the asset scheme from the page: a keyed asset address answers with a source the
// page can read ("X-Asset-Source" is exposed to it), and addresses the shell refuses (a path
// that climbs out with "..", a script) never deliver a body.
import { expect, registerCheck } from './selftest.js';

const ORIGIN = 'gameassets://localhost';

/** Addresses the check requests; the shell test seeds or serves them. */
export const ASSET_PROBES = {
  stored: '/assets/selftest/probe.json?v=5e1f7e5700&e=1',
  fetched: '/assets/selftest/fetched%20probe.json?v=5e1f7e5701&e=1',
};
export const REFUSED_PROBES = ['/assets/%2e%2e%2fsecret.png?v=5e1f7e5702', '/assets/selftest/evil.js?v=5e1f7e5703'];

interface ProbeResult {
  status: number;
  source: string | null;
  contentType: string | null;
  bytes: number;
}

async function probe(path: string): Promise<ProbeResult> {
  const res = await fetch(ORIGIN + path);
  const body = await res.arrayBuffer();
  return {
    status: res.status,
    source: res.headers.get('X-Asset-Source'),
    contentType: res.headers.get('Content-Type'),
    bytes: body.byteLength,
  };
}

// A refused address either answers 403 or, having no CORS headers, fails as a network error.
async function refused(path: string): Promise<string> {
  let res: Response;
  try {
    res = await fetch(ORIGIN + path);
  } catch {
    return 'blocked';
  }
  const body = await res.arrayBuffer();
  expect(res.status === 403 && body.byteLength === 0, `${path} answered ${res.status} with ${body.byteLength} bytes`);
  return '403';
}

registerCheck('assets', async () => {
  const results: Record<string, ProbeResult> = {};
  for (const [name, path] of Object.entries(ASSET_PROBES)) {
    const r = await probe(path);
    expect(r.source === 'store' || r.source === 'upstream', `${path}: X-Asset-Source reads ${JSON.stringify(r.source)}`);
    expect(r.status === 200 || r.status === 404, `${path} answered ${r.status}`);
    results[name] = r;
  }
  const again = await probe(ASSET_PROBES.fetched);
  if (results['fetched']?.status === 200) {
    expect(again.source === 'store', `a fetched asset was not served from the store the second time (${again.source})`);
  }
  results['fetchedAgain'] = again;
  const refusals: Record<string, string> = {};
  for (const path of REFUSED_PROBES) refusals[path] = await refused(path);
  return { results, refusals };
});
