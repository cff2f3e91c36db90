// One run of the main window's list measurement, inside the page (the
// program's window or Chromium's): open the group titled `label` from the
// tree, wait until its list shows, then scroll the list to its end one page
// per animation frame. Times in milliseconds from the page's clock.
async (label) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const row = [...document.querySelectorAll('[role="treeitem"]')].find((r) => r.textContent === label);
  if (!row) throw new Error(`no group ${label} in the tree`);
  const list = () => document.querySelector('[data-testid="snippet-list"]');
  const opened = performance.now();
  row.click();
  while (!list()?.querySelector('[role="option"]')) {
    await frame();
    if (performance.now() - opened > 300000) throw new Error("the list never showed");
  }
  const loadMs = performance.now() - opened;
  const scroller = list();
  let last = performance.now();
  const scrolled = last;
  let maxGapMs = 0;
  let frames = 0;
  while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
    scroller.scrollTop += scroller.clientHeight;
    await frame();
    const now = performance.now();
    maxGapMs = Math.max(maxGapMs, now - last);
    last = now;
    frames++;
  }
  const shown = scroller.querySelectorAll('[role="option"]');
  return { loadMs, frames, maxGapMs, scrollMs: last - scrolled, lastRow: shown[shown.length - 1]?.textContent ?? "" };
}
