/** Saves bytes the page holds as a file through the browser's download. */
export function saveBlob(fileName: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const anchor = document.createElement("a");
  anchor.href = url;
  anchor.download = fileName;
  anchor.rel = "noopener";
  document.body.appendChild(anchor);
  anchor.click();
  anchor.remove();
  // The download reads the address after this returns; it goes once the download has it.
  setTimeout(() => URL.revokeObjectURL(url), 30_000);
}
