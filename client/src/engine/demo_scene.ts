// The demonstration scenario that every build runs: its config and the state hash the native
// build computes after 200 ticks (a CTest test checks the value against the native and the
// WebAssembly builds, so the web view compares against a checked number).
import expected from './demo_expected.json';
import type { MatchConfig } from './engine.js';

export const DEMO_CONFIG: MatchConfig = { scenario: 'demo', seed: expected.seed, entities: expected.entities };
export const DEMO_EXPECTED_TICKS: number = expected.ticks;
export const DEMO_EXPECTED_HASH: string = expected.hash;
