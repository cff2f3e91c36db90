// Runs in the image editor's page, the same in the program and in Chromium:
// draws `count` rectangles on the editor canvas through the canvas's own
// mouse handlers, then takes the select tool and drags one of them for
// `dragMs`, one mouse move per animation frame. Frame times are the gaps
// between consecutive animation frames during the drag.
//
// Resolves to {annotations, redrawn, moved, frames: [ms...], idle: [ms...]},
// redrawn counting rectangles the canvas did not take at the first try and
// idle being the gaps of 20 frames before the drag with nothing changing.
async (count, dragMs) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const started = performance.now();
  let host = null;
  while (!(host = document.querySelector('[data-testid="editor-canvas"]'))) {
    if (performance.now() - started > 30000) throw new Error("the editor canvas never showed");
    await frame();
  }
  // Toolbar groups in order: select, shapes (rectangle first), ...
  const tool = (group) => {
    const groups = document.querySelectorAll('[data-testid="annotation-toolbar"] .mq-annotation-group');
    const button = groups[group] && groups[group].querySelector(".mq-annotation-button");
    if (!button) throw new Error(`no tool button in group ${group}`);
    button.click();
  };
  const mouse = (type, x, y) =>
    host.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, buttons: type === "mouseup" ? 0 : 1, clientX: x, clientY: y }));
  const stage = () => window.Konva && window.Konva.stages.find((s) => host.contains(s.container()));
  // The committed rectangles, from the scene's layers (background, picture,
  // annotations, drawing, watermark); a selection outline is a group beside them.
  const rectangles = () =>
    stage()
      .getLayers()[2]
      .getChildren()
      .filter((node) => node.getClassName() === "Rect");

  tool(1);
  await frame();
  const box = host.getBoundingClientRect();
  const columns = 20;
  const rows = Math.ceil(count / columns);
  const cellW = box.width / columns;
  const cellH = box.height / rows;
  // A quarter of each cell stays empty around its rectangle, out of reach of
  // the previous (selected) rectangle's handles.
  const marginX = cellW / 8;
  const marginY = cellH / 8;
  // A rectangle the canvas did not take is drawn again, and counted.
  let redrawn = 0;
  for (let i = 0; i < count; i++) {
    const x = box.left + (i % columns) * cellW + marginX;
    const y = box.top + Math.floor(i / columns) * cellH + marginY;
    for (let attempt = 0; rectangles().length <= i && attempt < 3; attempt++) {
      if (attempt > 0) redrawn++;
      // A frame after each step: the canvas follows a press only once it has rendered it.
      mouse("mousedown", x, y);
      await frame();
      mouse("mousemove", x + cellW - 2 * marginX, y + cellH - 2 * marginY);
      await frame();
      mouse("mouseup", x + cellW - 2 * marginX, y + cellH - 2 * marginY);
      await frame();
    }
  }
  await frame();
  const annotations = rectangles().length;

  // The frame clock with nothing changing, for comparison.
  const idleTimes = [];
  for (let i = 0; i < 20; i++) idleTimes.push(await frame());

  // The middle rectangle, grabbed on its top edge.
  tool(0);
  await frame();
  const target = Math.floor(count / 2);
  const gx = box.left + (target % columns) * cellW + cellW / 2;
  const gy = box.top + Math.floor(target / columns) * cellH + marginY;
  // Where every rectangle lies: the dragged one leaves its place.
  const places = () => rectangles().map((node) => `${node.x()},${node.y()}`);
  const before = new Set(places());
  mouse("mousedown", gx, gy);
  await frame();
  const times = [];
  const dragStart = performance.now();
  let step = 0;
  for (;;) {
    const now = await frame();
    times.push(now);
    if (now - dragStart >= dragMs) break;
    step++;
    // Back and forth between 20 and 80 px off its place, so the shape stays on
    // the canvas and is away from where it began whenever the drag ends.
    const offset = 20 + 2 * (step % 60 < 30 ? step % 30 : 30 - (step % 30));
    mouse("mousemove", gx + offset, gy + offset / 2);
  }
  const moved = places().some((place) => !before.has(place));
  mouse("mouseup", gx, gy);
  await frame();
  const gaps = (list) => list.slice(1).map((t, i) => t - list[i]);
  return { annotations, redrawn, moved, frames: gaps(times), idle: gaps(idleTimes) };
}
