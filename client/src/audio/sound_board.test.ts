import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SOUND_REPEAT_MS, SOUNDS_PER_WINDOW, SoundBoard } from './sound_board.js';

/** Just enough of an AudioContext to make voices; `broken` makes every node fail. */
function fakeContext(broken = false): AudioContext {
  const param = () => ({ value: 0, setValueAtTime() {}, exponentialRampToValueAtTime() {} });
  const node = () => {
    if (broken) throw new Error('no audio device');
    return { connect() {}, disconnect() {}, start() {}, stop() {}, gain: param(), frequency: param(), type: '', buffer: null, onended: null };
  };
  return {
    currentTime: 0,
    sampleRate: 8000,
    state: 'running',
    destination: {},
    createGain: () => ({ gain: param(), connect() {}, disconnect() {} }),
    createOscillator: node,
    createBufferSource: node,
    createBiquadFilter: node,
    createBuffer: (_c: number, n: number) => ({ getChannelData: () => new Float32Array(n) }),
    resume: () => Promise.resolve(),
  } as unknown as AudioContext;
}

test('a repeated sound within a moment and a burst beyond the cap are skipped; silence plays nothing', () => {
  let t = 0;
  const board = new SoundBoard({ masterVolume: 80, sfxVolume: 80 }, () => t, () => fakeContext());
  board.play('arrow_fire');
  board.play('arrow_fire'); // the same moment: one sound for a volley
  t += SOUND_REPEAT_MS;
  board.play('arrow_fire');
  assert.equal(board.played, 2);
  for (let i = 0; i < 3 * SOUNDS_PER_WINDOW; i++) board.play(`sound_${i}`);
  assert.equal(board.played, SOUNDS_PER_WINDOW);
  board.setVolumes({ masterVolume: 0, sfxVolume: 100 });
  t += 10000;
  board.play('explosion');
  assert.equal(board.played, SOUNDS_PER_WINDOW);
});

test('without working audio, playing returns at once and never throws', () => {
  const broken = new SoundBoard({ masterVolume: 80, sfxVolume: 80 }, () => 0, () => fakeContext(true));
  assert.doesNotThrow(() => broken.play('error_buzz'));
  const none = new SoundBoard({ masterVolume: 80, sfxVolume: 80 }, () => 0, () => {
    throw new Error('audio is not allowed here');
  });
  assert.doesNotThrow(() => {
    none.unlock();
    none.play('click');
  });
  assert.equal(broken.played + none.played, 0);
});
