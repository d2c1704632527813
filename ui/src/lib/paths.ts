// Paths as peers report them, compared the way the file system does: exactly (two files may
// differ only in letter case) and by whole segments ("/mnt/dat" does not hold "/mnt/data/x").

const SEPARATORS = /[\\/]+$/;

function withoutTrailingSeparator(path: string): string {
  const trimmed = path.replace(SEPARATORS, "");
  // A root ("/", "C:\") keeps its separator.
  return trimmed === "" || /^[A-Za-z]:$/.test(trimmed) ? path : trimmed;
}

/** The same path, exactly, apart from a trailing separator. */
export function samePath(a: string, b: string): boolean {
  return withoutTrailingSeparator(a) === withoutTrailingSeparator(b);
}

/** Whether `child` is `parent` or lies inside it, segment by segment. */
export function pathContains(parent: string, child: string): boolean {
  const base = withoutTrailingSeparator(parent);
  if (base === "") return false;
  if (samePath(base, child)) return true;
  if (/[\\/]$/.test(base)) return child.startsWith(base);
  return child.startsWith(base) && (child[base.length] === "/" || child[base.length] === "\\");
}
