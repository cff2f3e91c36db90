// One measured open, run in the main window's page: list `group`, show the
// snippet `other`, then time a click on the snippet `big` until the code
// editor paints its first line. Answers the time in milliseconds.
async (group, other, big) => {
  const row = (text) =>
    [...document.querySelectorAll('[data-testid="snippet-list"] [role="option"]')].find((r) => r.textContent.includes(text));
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const until = async (test, limit = 25000) => {
    const start = performance.now();
    while (!test()) {
      if (performance.now() - start > limit) throw new Error("timed out");
      await frame();
    }
  };
  const shows = (prefix) => document.querySelector(".monaco-editor .view-lines")?.textContent.replaceAll("\u00a0", " ").startsWith(prefix);
  if (!row(big)) {
    [...document.querySelectorAll('[role="treeitem"]')].find((r) => r.textContent === group).click();
    await until(() => row(big) && row(other));
  }
  row(other).click();
  await until(() => shows("small"));
  const start = performance.now();
  row(big).click();
  await until(() => shows("BIG"));
  return performance.now() - start;
}
