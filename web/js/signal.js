// The one shape of every source of change on the page: subscribe(fn) hands
// back the way to unsubscribe, and a listener that fails is logged without
// keeping the news from the others.

export function signal() {
  const listeners = new Set();
  return {
    subscribe(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    emit(...args) {
      for (const fn of [...listeners]) {
        try { fn(...args); } catch (error) { console.error(error); }
      }
    },
  };
}
