// What the page's scripts put on the window for each other, and what the
// shells and the vendored pieces put there; and the elements the scripts
// look up by id and use as what they are (a dialog, a button), which the
// checker's DOM types know only as HTMLElement.
declare var markdownit: any;
// A call of one of the page's commands (types/replies.d.ts has them): the
// name is one of the table's, the arguments its record's keys as their
// types (the object may be left out when every key may), and the answer
// its reply's record.
type CommandName = keyof Commands;
type ArgumentsOf<K extends CommandName> = Commands[K]["args"];
type ReplyOf<K extends CommandName> = Commands[K]["reply"];
interface Invoke {
  <K extends CommandName>(name: K, ...args: {} extends ArgumentsOf<K> ? [ArgumentsOf<K>?] : [ArgumentsOf<K>]): Promise<ReplyOf<K>>;
}
// What shell.js and the screens put on the window for each other, member
// by member: a member no script puts there, or a screen's label that is no
// text key, fails the check. Members a later script adds are optional.
interface PageApi {
  invoke: Invoke;
  call: Invoke;
  pressCall: Invoke;
  pressRefusalText(error: unknown, fallback?: string, gone?: string): string;
  refusalOf(answer: unknown): any;
  notice(text: string, tone?: string): void;
  keepFocus(pressed: any): any;
  errorText(error: unknown): string;
  word(key: string): string;
  askWords(): Promise<any>;
  languageStored(locale: string): void;
  words: any;
  openWeb(url: string): any;
  show(name: string, command: CommandName, args?: any, extra?: any): Promise<any>;
  daemonReturns?: number;
  clearOfFoot?(target: Element): void;
  stampText?(stamp: string): string;
  scrollWindowBy?(by: number): void;
  progressName?(event: any): string;
  follow?(names: string[], read: (byPoll?: boolean) => any, poll?: number, lead?: boolean): () => void;
  el?: typeof el;
  button?: typeof button;
  addScreen?: typeof addScreen;
  openScreen?(name: string, args?: any): any;
  refresh?(): any;
  hasScreen?(name: string): boolean;
  every?(ms: number, again: () => void): void;
  wordsReady?: Promise<any>;
  clock?: any;
  drafts?: any;
  followAnswerOutcome?: any;
  mapManage?(action: string, name?: string, map?: any, scan?: any): Promise<any>;
  openReview?(path: string): any;
  pane?: any;
  attachSession?: any;
}
// What firstscreen.js puts on the window: the folder's state typed with
// the states a vault can be in, the rest of its members as they are.
interface FirstScreenApi {
  stateOf(facts: FirstRunFacts): VaultState;
  isProblem(facts: FirstRunFacts): boolean;
  [member: string]: any;
}
declare var DOMPurify: any;
interface Window {
  __FENNICK__: any;
  webkit: any;
  echarts: any;
  Terminal: any;
  FitAddon: any;
  Page: PageApi;
  CardText: any;
  MapViews: any;
  RoundPerms: any;
  FirstRun: any;
  FirstScreen: FirstScreenApi;
  Hold: any;
  PkChart: any;
  ReviewMd: any;
  Review: any;
}
interface HTMLElement {
  open?: boolean;
  disabled?: boolean;
  showModal?(): void;
  close?(returnValue?: string): void;
}
interface EventTarget {
  closest?(selectors: string): Element | null;
}
