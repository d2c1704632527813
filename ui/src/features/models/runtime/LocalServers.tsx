// The runtime page's local servers: their health and the models they hold, read only.
import type { RuntimePageData } from "../../../api/modelRuntime";

export function LocalServers({ data }: { data: RuntimePageData }) {
  const activity = data.loadActivity;
  return (
    <section className="catalog-block" aria-labelledby="servers-heading">
      <h2 id="servers-heading">Local servers</h2>
      <p className="muted">Read-only health and resident-model state</p>
      {activity !== null && (activity.phase ?? "") !== "" && (
        <p>
          {"Load activity: " +
            activity.phase +
            (activity.model ? " · " + activity.model : "") +
            (activity.percent !== undefined ? " · " + activity.percent + "%" : "")}
        </p>
      )}
      {data.servers.length === 0 ? (
        <p className="muted">No local provider entries configured.</p>
      ) : (
        <ul className="plain-list" aria-label="Local servers">
          {data.servers.map((server, index) => {
            const instances = server.loadedInstances ?? 0;
            const models = server.loadedModels;
            return (
              <li key={index}>
                <strong>{server.backend ?? ""}</strong>{" "}
                <span className={"chip " + (server.reachable === true ? "chip--success" : "chip--error")}>
                  {server.reachable === true ? "reachable" : "unavailable"}
                </span>{" "}
                <span className="muted small">{server.endpoint ?? ""}</span>{" "}
                <span>
                  {instances +
                    " resident " +
                    (instances === 1 ? "instance" : "instances") +
                    (models.length > 0 ? " · " + models.join(", ") : "")}
                </span>
                {(server.error ?? "") !== "" && <div className="amber small">{server.error}</div>}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
