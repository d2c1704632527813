// Each front-end component file (.tsx) and hook file (use….ts) is named after its main export,
// so that a search for a name finds its file. Tests and the kits under src/test/ are left out.
// A file that holds several pieces with none of them the main one is listed, with the reason,
// in file-names.txt beside this file; the list is checked too, so it cannot go stale.
import fs from "node:fs";
import path from "node:path";
import ts from "typescript";

const hookFile = /^use[A-Z]\w*\.ts$/;

/** Whether the rule reads the file at `relative` (a path under src, with "/"). */
export function isChecked(relative) {
  const name = path.posix.basename(relative);
  if (relative.startsWith("test/") || /\.test\.tsx?$/.test(name) || name.endsWith(".d.ts")) return false;
  return name.endsWith(".tsx") || hookFile.test(name);
}

const exported = (node) => ts.getModifiers(node)?.some((m) => m.kind === ts.SyntaxKind.ExportKeyword) ?? false;

/** The names a module exports as values (functions, classes, constants, enums), types left out. */
export function exportedValues(fileName, text) {
  const source = ts.createSourceFile(
    fileName,
    text,
    ts.ScriptTarget.Latest,
    false,
    fileName.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS,
  );
  const names = new Set();
  for (const statement of source.statements) {
    if (ts.isExportDeclaration(statement)) {
      if (statement.isTypeOnly || !statement.exportClause || !ts.isNamedExports(statement.exportClause)) continue;
      for (const element of statement.exportClause.elements) if (!element.isTypeOnly) names.add(element.name.text);
    } else if (ts.isExportAssignment(statement)) {
      if (ts.isIdentifier(statement.expression)) names.add(statement.expression.text);
    } else if (!exported(statement)) {
      continue;
    } else if (ts.isFunctionDeclaration(statement) || ts.isClassDeclaration(statement) || ts.isEnumDeclaration(statement)) {
      if (statement.name) names.add(statement.name.text);
    } else if (ts.isVariableStatement(statement)) {
      for (const declaration of statement.declarationList.declarations)
        if (ts.isIdentifier(declaration.name)) names.add(declaration.name.text);
    }
  }
  return names;
}

/** The list file's entries: "path: reason" a line; "#" starts a comment line. */
export function readList(file) {
  const entries = new Map();
  for (const line of fs.readFileSync(file, "utf8").split("\n")) {
    const trimmed = line.trim();
    if (trimmed === "" || trimmed.startsWith("#")) continue;
    const colon = trimmed.indexOf(":");
    const listed = colon === -1 ? trimmed : trimmed.slice(0, colon).trim();
    entries.set(listed, colon === -1 ? "" : trimmed.slice(colon + 1).trim());
  }
  return entries;
}

/** Every file under `src` the rule reads, as { path (relative, with "/"), text }. */
export function checkedFiles(src) {
  const found = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else {
        const relative = path.relative(src, full).split(path.sep).join("/");
        if (isChecked(relative)) found.push({ path: relative, text: fs.readFileSync(full, "utf8") });
      }
    }
  };
  walk(src);
  return found.sort((a, b) => (a.path < b.path ? -1 : 1));
}

/** What is wrong with the files' names and with the list, one line each; none when all is well. */
export function namingProblems(files, listed, listName = "scripts/lib/file-names.txt") {
  const problems = [];
  const seen = new Set();
  for (const file of files) {
    seen.add(file.path);
    const base = path.posix.basename(file.path).replace(/\.tsx?$/, "");
    const named = exportedValues(file.path, file.text).has(base);
    if (named && listed.has(file.path)) problems.push(`${file.path}: exports ${base}, so it needs no place in ${listName}`);
    else if (!named && !listed.has(file.path))
      problems.push(`${file.path}: exports no ${base}; name the file after its main export, or list it with the reason in ${listName}`);
    else if (!named && listed.get(file.path) === "") problems.push(`${file.path}: listed in ${listName} without a reason`);
  }
  for (const entry of listed.keys())
    if (!seen.has(entry)) problems.push(`${entry}: listed in ${listName}, but no such component or hook file`);
  return problems;
}
