// The intake plan as the page shows it: the providers, the hardware profile, the category
// counts and the VRAM fit gate.
import { Link } from "react-router";
import type { IntakePlan, IntakeReply, IntakeSource } from "../../../api/models";
import {
  CATEGORIES,
  CATEGORY_LABELS,
  fitEstimateNote,
  fitGateFootnote,
  fitGateHeading,
  hardwareFacts,
  hasUnregistered,
  providerName,
  sourceLine,
  sourceState,
  type FitGate,
} from "./intakeRules";

function SourceList({ sources }: { sources: IntakeSource[] }) {
  return (
    <ul className="intake-sources" aria-label="Providers">
      {sources.map((source, index) => {
        const state = sourceState(source);
        return (
          <li key={index} className="intake-source">
            <span className={"intake-source__mark intake-source__mark--" + state} aria-hidden="true">
              {state === "reachable" ? "●" : state === "unreachable" ? "○" : "◌"}
            </span>
            <span className="intake-source__name">{providerName(source.provider)}</span>
            <span className="intake-source__endpoint">{source.endpoint ?? ""}</span>
            <span className="intake-source__line">{sourceLine(source)}</span>
          </li>
        );
      })}
    </ul>
  );
}

export function IntakeBody({ reply, plan, gate }: { reply: IntakeReply; plan: IntakePlan | null; gate: FitGate | null }) {
  const sources = reply.sources;
  const refreshing = reply.inventoryRefreshing === true;
  const reachable = reply.reachable === true || sources.some((source) => source.reachable === true);
  if (!reachable && !refreshing) {
    return sources.length > 0 ? (
      <section className="models__section">
        <p>No local model provider answered. Start llama-server, Ollama or LM Studio, then refresh.</p>
        <SourceList sources={sources} />
      </section>
    ) : (
      <section className="models__section">
        <p>No local model provider reachable at {reply.endpoint ?? "—"}. Is it running?</p>
      </section>
    );
  }
  if (plan === null || gate === null) return null;
  const empty = gate.rows.length === 0;
  const hardware = reply.hardware;
  const facts = hardwareFacts(hardware);
  const footnote = fitGateFootnote(gate);
  return (
    <>
      <section className="models__section" aria-label="Providers">
        <h2 className="models__section-title">Providers</h2>
        <SourceList sources={sources} />
        {hasUnregistered(sources) && (
          <p className="models__muted">
            Some provider entries are not in the Corvane catalog and are ignored until registered.{" "}
            <Link to="/model-catalog">Review the catalog</Link> or <Link to="/settings">open Settings</Link>.
          </p>
        )}
      </section>
      {empty &&
        (refreshing ? (
          <p className="models__muted">Checking local model providers. This page is ready to use while their inventories load.</p>
        ) : (
          <p className="models__muted">
            Providers answered, but no local models were returned. Pull an Ollama model or load one in LM Studio, then refresh Intake.{" "}
            <Link to="/model-laboratory">Open Model Laboratory</Link>
          </p>
        ))}
      <details className="models__section intake-hardware">
        <summary>Corvane hardware profile</summary>
        <dl className="facts">
          <dt>CPU</dt>
          <dd>{facts.cpu}</dd>
          <dt>GPU adapters</dt>
          <dd>{facts.gpus}</dd>
          <dt>VRAM (primary adapter)</dt>
          <dd>{facts.vram}</dd>
          <dt>System RAM</dt>
          <dd>{facts.ram}</dd>
          <dt>Operating system</dt>
          <dd>{facts.operatingSystem}</dd>
        </dl>
        <p className="models__muted">{fitEstimateNote(gate)}</p>
      </details>
      {!empty && (
        <>
          <ul className="intake-tiles" aria-label="Categories">
            {CATEGORIES.map((category) => (
              <li key={category} className={"intake-tile intake-tile--" + category}>
                <span className="intake-tile__count">{gate.counts[category]}</span>
                <span className="intake-tile__label">{CATEGORY_LABELS[category]}</span>
              </li>
            ))}
          </ul>
          <section className="models__section" aria-label="VRAM fit-gate">
            <h2 className="models__section-title">VRAM fit-gate</h2>
            <p className="models__muted">{fitGateHeading(gate, hardware.gpu)}</p>
            <ul className="fit-gate" aria-label="Models">
              {gate.rows.map((row, index) => (
                <li key={index} className={"fit-row fit-row--" + row.category}>
                  <span className="fit-row__name">{row.name}</span>
                  <span className="fit-row__track">
                    {row.barPercent !== null && <span className="fit-row__bar" style={{ width: row.barPercent + "%" }} />}
                    {gate.markerPercent !== null && (
                      <span className="fit-row__ceiling" style={{ left: gate.markerPercent + "%" }} aria-hidden="true" />
                    )}
                    <span className="fit-row__size">{row.sizeLabel}</span>
                  </span>
                  <span className="fit-row__verdict">{row.verdict}</span>
                </li>
              ))}
            </ul>
            {footnote !== null && <p className="models__muted fit-gate__footnote">{footnote}</p>}
          </section>
        </>
      )}
    </>
  );
}
