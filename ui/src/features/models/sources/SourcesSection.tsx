// The laboratory's Model Sources section: the sources, the Ollama pull and the LM Studio download,
// each a file beside this one; and the pull's progress line shown near the top of the page.
import type { LabReply } from "../../../api/modelLaboratory";
import type { LabSource, SourceDrift } from "../../../api/modelSources";
import { DownloadBlock } from "./DownloadBlock";
import { PullBlock } from "./PullBlock";
import { SourceRows } from "./SourceRows";
import type { LabActions } from "./labActions";
import { pullProgressText, type PullProgress } from "./sourceRules";
import type { LmStudioDownload } from "./useLmStudioDownload";
import type { OllamaPull } from "./useOllamaPull";

export type LabSources = { sources: LabSource[]; drift: SourceDrift };

const NO_SOURCES: LabSources = { sources: [], drift: { configuredMissingFromPersisted: [], persistedNotConfigured: [] } };

/** The lab's sources and drift lists; none before the lab reply is there. */
export function labSourcesOf(lab: LabReply | undefined): LabSources {
  return lab === undefined ? NO_SOURCES : { sources: lab.scheduler.sources, drift: lab.scheduler.sourceDrift };
}

/** The pull progress line near the top of the laboratory page. */
export function PullProgressPanel({ progress }: { progress: PullProgress | null }) {
  if (progress === null) return null;
  const figures = pullProgressText(progress);
  return (
    <div className="lab-pull-progress" role="status" aria-label="Ollama pull progress">
      <span>Ollama: {progress.status}</span>
      {figures !== null && (
        <>
          <span className="lab-pull-progress__figures">{figures}</span>
          <progress max={100} value={Math.max(0, Math.min(100, progress.percent ?? 0))} aria-label="Pull progress" />
        </>
      )}
    </div>
  );
}

export function SourcesSection({
  lab,
  actions,
  pull,
  download,
}: {
  lab: LabSources;
  actions: LabActions;
  pull: OllamaPull;
  download: LmStudioDownload;
}) {
  const drifted = lab.drift.configuredMissingFromPersisted.length > 0 || lab.drift.persistedNotConfigured.length > 0;
  return (
    <section className="lab-section lab-sources" aria-label="Model Sources">
      <h2 className="lab-section__title">
        Model Sources <span className="lab-muted">Ollama and LM Studio</span>
      </h2>
      {drifted && (
        <div className="alert alert--warning" role="alert">
          <strong>Source configuration drift detected</strong>
          <p>
            Persisted sources differ from the current configuration. Review the entries below and use Add Source or Remove deliberately;
            nothing was changed automatically.
          </p>
        </div>
      )}
      <SourceRows sources={lab.sources} actions={actions} />
      <PullBlock sources={lab.sources} actions={actions} pull={pull} />
      <DownloadBlock sources={lab.sources} actions={actions} download={download} />
    </section>
  );
}
