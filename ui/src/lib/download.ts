// Saving a file the page made: a Blob handed to the browser's download, which the desktop
// window puts in the download folder under the suggested name.

export function saveTextFile(fileName: string, text: string, type = "application/json"): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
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
