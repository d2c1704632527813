// The arrowhead a connection's line ends in, as a marker its path names.
export function ArrowMarker({ id }: { id: string }) {
  return (
    <defs>
      <marker id={id} viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" orient="auto-start-reverse">
        <path d="M 0 0 L 10 5 L 0 10 z" className="canvas__arrow" />
      </marker>
    </defs>
  );
}
