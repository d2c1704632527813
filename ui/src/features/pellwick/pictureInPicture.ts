// The browser's document picture-in-picture window, which the DOM types do not describe yet.

export interface DocumentPictureInPicture extends EventTarget {
  requestWindow(options: { width: number; height: number }): Promise<Window>;
  window?: Window | null;
}

declare global {
  interface Window {
    documentPictureInPicture?: DocumentPictureInPicture;
  }
}

export function pictureInPicture(): DocumentPictureInPicture | undefined {
  return window.documentPictureInPicture;
}
