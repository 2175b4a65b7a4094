/**
 * Dictionary keys that code builds at run time. Each entry maps a template, where `*` stands
 * for the one part computed at run time, to every value that part takes; code writes the
 * template as a template literal with one `${...}` in that place (`t(\`glossary.${id}.name\`)`).
 * The dictionary checks accept such a call only when its template is declared here, and need
 * every expansion in every language.
 */
export const KEY_FAMILIES: Readonly<Record<string, readonly string[]>> = {};
