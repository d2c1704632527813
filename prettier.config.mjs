// Prettier for ui/ and standins/: its defaults at 140 columns (lines past that were the
// front end's longest habit to read), with the stand-ins' single quotes kept (trailing commas
// "all" and arrow parentheses "always" are already the code's habit).
export default {
  printWidth: 140,
  overrides: [{ files: "standins/**", options: { singleQuote: true } }],
};
