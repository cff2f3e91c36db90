// The page side of the command bridge. The shell injects it into every page
// of the embedded front end, before the page's own scripts, as
// `(<this function>)(<window label>)`, and gives the page one frozen object,
// window.__MQ_NATIVE__ (frontend/BRIDGE.md, "Native"):
//
//   label                the window's label, as the shell knows it
//   invoke(cmd, args)    a command call; resolves with its JSON result,
//                        rejects with its error text
//   subscribe(handler)   handler(event, payload) for every event the shell
//                        delivers to this window; returns the function that
//                        unsubscribes
//   listen(event)        tells the shell that the page listens to `event`:
//                        the shell keeps a window's events until its page
//                        listens to them, then delivers them in order
//   deliver(event, payloadText)  the shell's way in; pages do not call it
(function (label) {
  'use strict';
  const channel = window.webkit.messageHandlers.mq;
  const post = channel.postMessage.bind(channel);
  const listening = window.webkit.messageHandlers.mqListen;
  const subscribers = new Set();

  function invoke(cmd, args) {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then((text) => {
      const reply = typeof text === 'string' ? JSON.parse(text) : undefined;
      if (reply && reply.ok === true) return reply.value;
      throw reply && typeof reply.error === 'string' ? reply.error : 'no answer';
    });
  }

  function subscribe(handler) {
    subscribers.add(handler);
    return () => subscribers.delete(handler);
  }

  function listen(event) {
    listening.postMessage(String(event));
  }

  function deliver(event, payloadText) {
    const payload = JSON.parse(payloadText);
    for (const handler of [...subscribers]) {
      try {
        handler(event, payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  // A link to the web, mail or a phone number that would open a new window
  // (target "_blank", or Ctrl or Shift held) goes to the system's opener.
  document.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0) return;
    const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!link) return;
    const url = new URL(link.href, location.href);
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    if (link.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch((err) => console.error(err));
  });

  Object.defineProperty(window, '__MQ_NATIVE__', {
    value: Object.freeze({ label, invoke, subscribe, listen, deliver }),
  });
})
