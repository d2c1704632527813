import { Construction } from "lucide-react";
import { EmptyState } from "../../components/EmptyState";

/** Stands in for every screen that is not built yet, naming it. */
export default function ScreenPlaceholder({ name }: { name: string }) {
  return (
    <div className="page">
      <h1 className="page__title">{name}</h1>
      <EmptyState
        icon={Construction}
        title={name + " is not available yet"}
        description="This screen is coming in a later version of Corvane."
      />
    </div>
  );
}
