import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { STORAGE_FALLBACK, storageQueries } from "../../../api/storage";
import { Busy } from "../../../components/Busy";
import { SettingsDisclosure } from "../SettingsSection";
import { CategoriesBlock } from "./CategoriesBlock";
import { LeftoversBlock } from "./LeftoversBlock";
import { AddLocationForm, LocationsBlock } from "./LocationsBlock";
import { ModelPlacementBlock } from "./ModelPlacementBlock";
import { AmberError, RunnerNotices } from "./RunnerNotices";
import { useStorageRunner } from "./useStorageRunner";
import "./storage.css";
import { messageOf } from "../../../lib/readers";

/** "Storage (advanced)": collapsed until opened, and nothing loads before that. */
export function StorageSection() {
  const [open, setOpen] = useState(false);
  return (
    <SettingsDisclosure
      title="Storage (advanced)"
      description="Everything is kept on this computer's main drive unless you choose otherwise. Open this to spread models and runtimes across several drives."
      open={open}
      onToggle={setOpen}
    >
      <StoragePanel />
    </SettingsDisclosure>
  );
}

function StoragePanel() {
  const overview = useQuery(storageQueries.overview);
  const runner = useStorageRunner();

  if (overview.data === undefined) {
    if (overview.isError) return <AmberError>{messageOf(overview.error, STORAGE_FALLBACK)}</AmberError>;
    return <Busy label="Loading storage…" />;
  }
  const data = overview.data;
  return (
    <div className="storage">
      <p className="storage__intro">
        {"Your computer's default location is " +
          (data.localRoot ?? "") +
          ". It is used for anything you have not placed yourself. Removing a location here never deletes files."}
      </p>
      <RunnerNotices runner={runner} />
      <LocationsBlock overview={data} runner={runner} />
      <AddLocationForm runner={runner} />
      <CategoriesBlock overview={data} runner={runner} />
      <ModelPlacementBlock overview={data} />
      <LeftoversBlock />
    </div>
  );
}
