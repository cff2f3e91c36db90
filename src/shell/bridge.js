// The page side of the command bridge. The shell injects it into every page
// of the embedded front end, before the page's own scripts, as
// `(<this function>)(<window label>)`, and gives the page one frozen object,
// window.__MQ_SHELL__:
//
//   label                     the window's label, as the shell knows it
//   invoke(cmd, args)         a command call; resolves with its JSON result,
//                             rejects with its error text
//   listen(event, handler)    resolves to a function that stops listening;
//                             handler({event, payload})
//   emit(event, payload)      to every window that listens, this one included
//   emitTo(label, event, payload)
//   assetUrl(path)            the asset-protocol address of a local file
//   deliver(event, payload)   the shell's way in; pages do not call it
(function (label) {
  'use strict';
  const channel = window.webkit.messageHandlers.mq;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();  // event name -> Set of handlers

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

  function unlisten(event, handler) {
    const handlers = listeners.get(event);
    if (!handlers || !handlers.delete(handler) || handlers.size > 0) return;
    listeners.delete(event);
    invoke('plugin:event|unlisten', { event }).catch(() => {});
  }

  async function listen(event, handler) {
    let handlers = listeners.get(event);
    const first = !handlers;
    if (first) {
      handlers = new Set();
      listeners.set(event, handlers);
    }
    handlers.add(handler);
    if (first) {
      try {
        await invoke('plugin:event|listen', { event });
      } catch (e) {
        handlers.delete(handler);
        if (handlers.size === 0) listeners.delete(event);
        throw e;
      }
    }
    return () => unlisten(event, handler);
  }

  function deliver(event, payloadText) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    const payload = JSON.parse(payloadText);
    for (const handler of [...handlers]) {
      try {
        handler({ event, payload });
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

  Object.defineProperty(window, '__MQ_SHELL__', {
    value: Object.freeze({
      label,
      invoke,
      listen,
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
      emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { label: target, event, payload }),
      assetUrl: (path) => 'asset://localhost/' + encodeURIComponent(path),
      deliver,
    }),
  });
})
