// "Download PDF" for a document the API renders: fetched with the token and saved from a
// Blob as "{id}.pdf"; a refused download shows its text beside the button.
import { Download, LoaderCircle } from "lucide-react";
import { useMutation } from "@tanstack/react-query";
import { fetchDocument } from "../../api/experimentEvidence";
import { saveBlob } from "../../lib/download";
import { messageOf } from "../../lib/readers";

export function PdfDownload({ path, fileStem }: { path: string; fileStem: string }) {
  const download = useMutation({
    mutationFn: async () => saveBlob(fileStem + ".pdf", await fetchDocument(path)),
  });
  return (
    <span className="evidence__download">
      <button
        type="button"
        className="button"
        onClick={() => download.mutate()}
        disabled={download.isPending}
        aria-busy={download.isPending}
      >
        {download.isPending ? <LoaderCircle size={14} className="spin" aria-hidden="true" /> : <Download size={14} aria-hidden="true" />}
        Download PDF
      </button>
      {download.isError && (
        <span className="evidence__download-error" role="alert">
          {messageOf(download.error, "Download failed")}
        </span>
      )}
    </span>
  );
}
