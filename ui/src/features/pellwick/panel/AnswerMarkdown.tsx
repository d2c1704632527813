// Engine answers as Markdown. The answer becomes React elements from its syntax tree, so no
// HTML string is ever inserted: raw HTML in the answer is dropped, only the elements below
// are built, and a URL survives only with an allowed scheme. The page holds the shell's
// bridge, so a script or a javascript: link in an answer would reach the shell.
import type { MouseEvent, ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { isNative, shellOpen } from "../../../native/commands";

const ALLOWED_ELEMENTS = [
  "p",
  "br",
  "strong",
  "em",
  "del",
  "code",
  "pre",
  "blockquote",
  "ul",
  "ol",
  "li",
  "hr",
  "a",
  "img",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "table",
  "thead",
  "tbody",
  "tr",
  "th",
  "td",
  "sup",
  "section",
];

const LINK_SCHEMES = new Set(["http:", "https:", "mailto:"]);
const IMAGE_SCHEMES = new Set(["http:", "https:"]);

/** The URL when its scheme is allowed for that attribute, else "". */
export function allowedUrl(url: string, key: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return "";
  }
  const schemes = key === "src" ? IMAGE_SCHEMES : LINK_SCHEMES;
  return schemes.has(parsed.protocol) ? parsed.href : "";
}

/** Removes every "[SOURCE …]" marker, with one line feed after it. */
export function stripSourceMarkers(text: string): string {
  return text.replace(/\[SOURCE [^\]]*\]\n?/g, "");
}

function openOutside(event: MouseEvent<HTMLAnchorElement>, href: string) {
  event.preventDefault();
  if (isNative()) shellOpen(href).catch(() => undefined);
  else window.open(href, "_blank", "noopener");
}

const components: Components = {
  a({ href, children }: { href?: string; children?: ReactNode }) {
    if (!href) return <span>{children}</span>;
    return (
      <a href={href} target="_blank" rel="noopener noreferrer" onClick={(event) => openOutside(event, href)}>
        {children}
      </a>
    );
  },
  img({ src, alt }: { src?: unknown; alt?: string }) {
    if (typeof src !== "string" || src === "") return alt ? <span>{alt}</span> : null;
    return <img src={src} alt={alt ?? ""} />;
  },
};

export function AnswerMarkdown({ text }: { text: string }) {
  return (
    <div className="pellwick-markdown">
      <Markdown
        remarkPlugins={[remarkGfm]}
        skipHtml
        allowedElements={ALLOWED_ELEMENTS}
        unwrapDisallowed
        urlTransform={allowedUrl}
        components={components}
      >
        {stripSourceMarkers(text)}
      </Markdown>
    </div>
  );
}
