// Reloading the page, in one place a test can replace.

export function reloadPage(): void {
  window.location.reload();
}
