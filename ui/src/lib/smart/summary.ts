// The rule model's shapes, the labels of fields and operators, and the one-line summary of a
// rule set shown under a smart playlist's title.

export type RuleValue = string | number | [number, number] | null;

export interface SmartRule {
	field: string;
	op: string;
	value: RuleValue;
}

export interface SmartGroup {
	match: 'all' | 'any';
	rules: SmartNode[];
}

export type SmartNode = SmartRule | SmartGroup;

export interface SmartLimit {
	count: number | null;
	sort: string | null;
	desc: boolean;
}

export interface SmartRules extends SmartGroup {
	limit?: SmartLimit | null;
}

export type FieldKind = 'text' | 'number' | 'date' | 'bool';

export interface RuleField {
	key: string;
	label: string;
	kind: FieldKind | string;
}

export interface RuleOperator {
	key: string;
	label: string;
	arity: 0 | 1 | 2 | number;
}

export interface RuleVocabulary {
	fields: RuleField[];
	operators: Record<string, RuleOperator[]>;
}

export type Translate = (key: string, values?: Record<string, string | number>) => string;

export const isGroup = (node: SmartNode): node is SmartGroup => Array.isArray((node as SmartGroup).rules);

/** A dictionary text, or null when the dictionary lacks the key (the lookup answers the key). */
function known(t: Translate, key: string): string | null {
	const text = t(key);
	return text === key ? null : text;
}

/** A field's label: its own dictionary text, else its column's, else the label it carries. */
export function fieldLabel(field: RuleField, t: Translate): string {
	return known(t, `smart.field.${field.key}`) ?? known(t, `columns.${field.key}`) ?? field.label;
}

/** An operator's label: its dictionary text, else the label it carries. */
export function operatorLabel(op: RuleOperator, t: Translate): string {
	return known(t, `smart.op.${op.key}`) ?? op.label;
}

/** The operators offered for a field: those of its kind; unknown fields count as text. */
export function operatorsFor(fieldKey: string, vocabulary: RuleVocabulary, fields: readonly RuleField[]): RuleOperator[] {
	const kind = fields.find((f) => f.key === fieldKey)?.kind ?? 'text';
	return vocabulary.operators[kind] ?? vocabulary.operators.text ?? [];
}

function ruleText(rule: SmartRule, vocabulary: RuleVocabulary, fields: readonly RuleField[], t: Translate): string {
	const field = fields.find((f) => f.key === rule.field);
	const fieldText = field ? fieldLabel(field, t) : rule.field;
	const op = operatorsFor(rule.field, vocabulary, fields).find((o) => o.key === rule.op);
	const opText = op ? operatorLabel(op, t) : rule.op;
	const arity = op?.arity ?? 1;
	if (arity === 0) return `${fieldText} ${opText}`;
	if (Array.isArray(rule.value)) return t('smart.summary_between', { field: fieldText, a: String(rule.value[0]), b: String(rule.value[1]) });
	const value = rule.value === null || rule.value === undefined ? '' : String(rule.value);
	return [fieldText, opText, value].filter((part) => part !== '').join(' ');
}

function groupText(group: SmartGroup, vocabulary: RuleVocabulary, fields: readonly RuleField[], t: Translate): string {
	const joiner = ` ${t(group.match === 'all' ? 'smart.and' : 'smart.or')} `;
	return group.rules
		.map((node) => (isGroup(node) ? `(${groupText(node, vocabulary, fields, t)})` : ruleText(node, vocabulary, fields, t)))
		.join(joiner);
}

/** One line for a rule set; the limit is left out. */
export function smartRulesSummary(rules: SmartGroup, vocabulary: RuleVocabulary, fields: readonly RuleField[], t: Translate): string {
	return groupText(rules, vocabulary, fields, t);
}
