// Saving bytes the page holds: a Blob handed to the browser's download, which the desktop
// window puts in the download folder under the suggested name.

export function saveBlob(fileName: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.rel = "noopener";
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download reads the Blob after this turn; release it once that has surely happened.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
