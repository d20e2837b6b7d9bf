// Recorder states and page helpers shared by the recording view, follow-ups and chooser tests.
import { setReply, settled } from './harness.mjs';

export const IDLE = { state: 'idle', seconds: 0, system_ok: true, mic_ok: true, window_id: null, note: '',
  can_pick_window: true, level_mic: 0, level_system: 0 };
export const REC = { ...IDLE, state: 'recording', seconds: 100 };
export const PROC = { ...IDLE, state: 'processing' };

// Makes the core answer `state` and runs one poll, as the 400 ms timer would.
export async function pollAs(page, state) {
  await setReply(page, 'recording_state', { ok: state });
  await page.evaluate(() => poll());
  await settled(page);
}

export const cls = (page, id) => page.evaluate((i) => document.getElementById(i).className, id);
