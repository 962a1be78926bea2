// End to end: the real launcher and worker run a queue [pet fusion, mystery craft, soul draws]
// on the quick practice world in headless Chromium. Pet fusion buys a bag, opens it and fuses its
// way up to one blue pet, the mystery craft crafts its learnt recipes to the end of the materials
// while soul draws run in the background, the queue finishes, and the soul job then ends at its
// own draw limit.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';
import { isQueueEnd } from './queue_run.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skip = await launcherUnavailable();
// Level 2 recipes 12 and 13 share their materials: these rows make 4 crafts; 2 attempts left.
const MATERIALS = '24:2:8,21:2:8,23:2:8,26:2:8,28:2:8,16:1:4';
// Four greens and four whites of Sói Con: one bag from the gold shop makes the fifth white.
const PETS = '7201:1.20,7201:1.22,7201:1.24,7201:1.26,7201:1.01,7201:1.02,7201:1.03,7201:1.04';
const WORLD = `scenario=quick&level=85&pmLevel=3&mysLearned=12,13&mysLeft=2&mysMaterials=${MATERIALS}&pets=${PETS}&petMaxNum=20&petJoinRate=100`;
const FUSION = {
  fusionPetName: 'Sói Con', fusionQualityTier: 2, fusionGoalCount: 1, fusionGoalMode: 'new', fusionSource: 'gold',
  fusionBuyAhead: 1, fusionMaxGold: 5000,
};

test('a queue [pet_fusion_only, mystre_craft_only, soul_vip_only] fuses, crafts, draws beside it and ends', { skip, timeout: 240_000 }, async () => {
  const l = await startLauncher();
  try {
    const st = await l.api('/api/state');
    const acc = st.accounts[0];
    assert.ok(acc, 'a default account exists');
    const saved = await l.api('/api/account/save', {
      ...acc,
      gameUrl: `https://practice.vesk-vip.invalid/?${WORLD}`,
      queue: ['pet_fusion_only', 'mystre_craft_only', 'soul_vip_only'],
      queueIndex: 0,
      goldPassword: '1234',
      settings: { ...(acc.settings || {}), ...FUSION, mystreLevel: 2, soulMaxRuns: 5, soulPreyMode: 'vip_advanced' },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const started = await l.api('/api/worker/action', { accountId: acc.id, action: 'start_queue' });
    assert.equal(started.ok, true, JSON.stringify(started));

    const deadline = Date.now() + 200_000;
    let text = [];
    let ended = false;
    while (Date.now() < deadline) {
      await sleep(1_000);
      const state = await l.api('/api/state');
      text = (Array.isArray(state.logs) ? state.logs : []).map((e) => String(e.message));
      const a = state.accounts.find((x) => x.id === acc.id);
      const queueDone = a && a.queueActive === false && text.some(isQueueEnd);
      // The draw limit is the soul job's own end: told as done once it runs alone.
      const soulDone = text.some((m) => (m.startsWith('✅ [Hoàn thành] Đã xong') || m.startsWith('⛔ [Dừng]')) && m.includes('Xủ Quẻ VIP'))
        || text.some((m) => m.startsWith('■ [Xủ Quẻ VIP] Vòng nền đã dừng'));
      if (queueDone && soulDone) { ended = true; break; }
    }
    const tail = text.slice(-20).join('\n');
    assert.ok(ended, `the queue or the soul job did not end; last lines:\n${tail}`);
    assert.ok(!text.some((m) => m.startsWith('⏭ [Hàng đợi] Bỏ qua')), 'pet fusion ran');
    assert.ok(text.some((m) => m.startsWith('🛒 [Dung Hợp Pet] Đã mua 1 túi Túi Pet Sói Con ở Shop vàng')), tail);
    assert.equal(text.filter((m) => m.startsWith('✨ [Dung Hợp Pet] Dung hợp thành công')).length, 2, tail);
    assert.ok(text.some((m) => m.startsWith('🎉 [Dung Hợp Pet] Đã hoàn thành mới đủ 1 con Sói Con phẩm chất Lam trở lên')), tail);
    // Every recipe crafted to the end of its materials is the craft job done, not a stop.
    const stop = text.find((m) => m.startsWith('✅ [Mật Bảo] Đã xong: đã chế hết công thức làm được ở cấp 2'));
    assert.ok(stop, tail);
    assert.ok(stop.includes('Đã chế 4 lần, chi 40 vàng mua lượt.'), stop);
    assert.ok(text.some((m) => m.startsWith('🏺 [Mật Bảo] Cấp 2: mua nền')), 'attempts bought in the background');
    const draws = text.filter((m) => m.startsWith('🔮 [Xủ Quẻ VIP] Xủ quẻ cao cấp lượt'));
    assert.equal(draws.length, 5, `no draw past the limit across the hand-over to a single job:\n${tail}`);
    assert.ok(text.some((m) => m.includes('đã xủ đủ giới hạn 5 lượt')));
  } finally {
    await l.stop();
  }
});
