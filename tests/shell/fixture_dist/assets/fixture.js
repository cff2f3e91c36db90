// The shell's fixture page: shows its window label and route, lists the
// events it receives, and gives WebDriver tests `window.fixture`.
// With "#/bench?n=N" it makes N command round trips for shell_bench. It
// listens to "fixture-broadcast" and "fixture-targeted" from the start, and
// with "late=NAME" in the address to NAME one second after it started, as a
// page that mounts a listener late. The search window's page is a rounded
// card on a clear page (fixture.css).
const shell = window.__MQ_NATIVE__;
const fixture = { label: shell ? shell.label : null, events: [], violations: [], ready: false };
window.fixture = fixture;

document.addEventListener('securitypolicyviolation', (e) => fixture.violations.push(e.violatedDirective));

// Any call, settled as {ok, value} or {ok: false, error}.
fixture.call = async (cmd, args) => {
  if (!shell) return { ok: false, error: 'no bridge' };
  try {
    return { ok: true, value: await shell.invoke(cmd, args) };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
};

function render() {
  document.getElementById('label').textContent = fixture.label ?? 'no bridge';
  document.getElementById('route').textContent = location.hash || '#/';
  const list = document.getElementById('events');
  list.replaceChildren(...fixture.events.map((e) => {
    const item = document.createElement('li');
    item.textContent = `${e.event}: ${JSON.stringify(e.payload)}`;
    return item;
  }));
}

// The program times the calls as they arrive: the page's clock is too coarse.
async function bench(rounds) {
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  await shell.invoke('first_frame', {});
  for (let i = 0; i <= rounds; i++) await shell.invoke('echo', { value: i });
  await shell.invoke('bench_result', {});
}

async function start() {
  if (location.hash.startsWith('#/search')) document.documentElement.classList.add('card');
  render();
  shell?.subscribe((event, payload) => {
    if (!event.startsWith('fixture-')) return;
    fixture.events.push({ event, payload });
    render();
  });
  shell?.listen('fixture-broadcast');
  shell?.listen('fixture-targeted');
  const late = /late=([\w-]+)/.exec(location.hash);
  if (late && shell) setTimeout(() => shell.listen(late[1]), 1000);
  fixture.ready = true;
  const match = /#\/bench\?n=(\d+)/.exec(location.hash);
  if (match && shell) await bench(Number(match[1]));
}

start();
