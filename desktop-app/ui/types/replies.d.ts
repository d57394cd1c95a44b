// The page's reply records, written by qm_reply_keys (desktop-app/testing/reply_keys.cpp)
// from the records' descriptors; not edited by hand:
//   QM_WRITE_REPLY_TYPES=1 ctest -R desktop_page_reply_types_written
// writes it anew. A page function that holds a reply names its record in
// JSDoc (`/** @param {MapHomeReply} r */`), and tsc checks every key it reads.

interface AcceptanceReply {
  copy?: any;
  decision?: any;
}

interface AccountScreenReply {
  can_sign_in?: any;
  email?: any;
  error?: any;
  favour?: any;
  language_offered?: any;
  signed_in?: any;
  words?: AccountWords;
}

interface AccountWords {
  closing_line?: any;
  code_label?: any;
  code_sent?: any;
  different_address?: any;
  email_invalid?: any;
  email_label?: any;
  email_me_code?: any;
  email_prompt?: any;
  favour_not_saved?: any;
  favour_title?: any;
  link_note?: any;
  sign_in?: any;
  sign_in_hint?: any;
  sign_out?: any;
  signed_in_as?: any;
  signed_out_heading?: any;
  title?: any;
}

interface AfterFinished {
  activity?: any;
  body?: any;
  button?: any;
  title?: any;
}

interface AfterFollowUp {
  ask?: any;
  body?: any;
  have_it?: any;
  title?: any;
}

interface AfterReply {
  empty_hint?: any;
  empty_line?: any;
  finished?: AfterFinished;
  follow_up?: AfterFollowUp;
  how_it_went?: any;
  lead?: any;
  sent_row?: any;
  thread?: AfterThreadRow[];
  thread_heading?: any;
  thread_hidden?: any;
}

interface AfterThreadRow {
  attribution?: any;
  day?: any;
  line?: any;
  voice?: any;
}

interface AgentAccountCard {
  action?: any;
  engine?: any;
  failed?: any;
  heading?: any;
  hint?: any;
  line?: any;
  link_note?: any;
  run_line?: any;
  signed_in?: any;
  started?: any;
  step?: any;
}

interface AgentEngineReply {
  engine?: any;
  ok?: any;
}

interface AgentEnginesReply {
  choice?: any;
  chosen?: any;
  claude_signed_in?: any;
  codex_signed_in?: any;
  engine?: any;
}

interface AnswerOutcomeReply {
  card?: any;
  outcome?: any;
}

interface AnswerReply {
  card?: any;
  count?: any;
  outcome?: any;
}

interface AppleHealthExport {
  path?: any;
}

interface AreaCardReply {
  suggested_actions?: any;
  suggested_answers?: any;
}

interface AreaHandOverReply {
  installed?: any;
  waiting_words?: any;
}

interface AreasScreenAnswer {
  handed_to?: any;
  needs_you?: any;
}

interface AreasScreenReply {
  handed_to?: any;
  needs_you?: any;
}

interface AskAbout {
  label?: any;
  prefix?: any;
  subject?: any;
}

interface AttachedFileReply {
  name?: any;
  path?: any;
}

interface BetRow {
  due?: any;
  file?: any;
  path?: any;
  slug?: any;
  title?: any;
  when?: any;
}

interface BetSector {
  bets?: BetRow[];
  empty?: any;
  sector?: any;
  sector_title?: any;
  standing?: any;
  standing_label?: any;
}

interface BetsPanel {
  heading?: any;
  note?: any;
  rows?: BetSector[];
}

interface BoardDue {
  do_not_contact?: any;
  due_text?: any;
  file?: any;
  next_step?: any;
  owner_key?: any;
  owner_label?: any;
  slugs?: any;
  title?: any;
}

interface BoardHeads {
  future?: any;
  now?: any;
  past?: any;
}

interface BoardHorizon {
  future?: BoardDue[];
  horizon?: any;
  label?: any;
  past?: BoardMove[];
  stuck?: BoardStuck[];
}

interface BoardModes {
  by_date?: any;
  everyone?: any;
}

interface BoardMove {
  because?: any;
  inward?: any;
  line?: any;
  slug?: any;
}

interface BoardPanels {
  asks?: any;
  by_date?: BoardHorizon[];
  everyone?: BoardPerson[];
  everyone_empty?: any;
  heads?: BoardHeads;
  modes?: BoardModes;
}

interface BoardPerson {
  ask_for_one?: any;
  from_deal?: any;
  last_touch?: any;
  name?: any;
  next_step?: any;
  overdue?: any;
  ring_name?: any;
  slug?: any;
  talk?: any;
  when?: any;
  when_text?: any;
}

interface BoardStuck {
  slug?: any;
  text?: any;
}

interface BookBanner {
  body?: any;
  title?: any;
}

interface BookCard {
  body?: any;
  hint?: any;
  run?: any;
  title?: any;
}

interface BookChapter {
  asker?: any;
  banner?: BookBanner;
  drafting?: any;
  inbox_title?: any;
  note_placeholder?: any;
}

interface BookChip {
  attach?: any;
  kill?: any;
  spawning?: any;
  waiting?: any;
}

interface BookFile {
  body?: any;
  path?: any;
  source_line?: any;
  stale?: any;
}

interface BookRound {
  label?: any;
  name?: any;
}

interface BookSection {
  cadence?: any;
  chapters?: any;
  file?: BookFile;
  key?: any;
  run_label?: any;
  running?: BookRound;
  title?: any;
}

interface BookYears {
  chapters_title?: any;
  needs_months?: any;
  title?: any;
  unwritten?: any;
  write?: any;
  write_again?: any;
  writing?: any;
}

interface BooksAttachment {
  filename?: any;
  number?: any;
  phrase?: any;
  waiting_for?: any;
}

interface BooksDoor {
  body?: any;
  button?: any;
  heading?: any;
  kind?: any;
  label?: any;
}

interface BooksLedgerRow {
  amount?: any;
  date?: any;
  doc_path?: any;
  key?: any;
  origin?: any;
  state?: any;
  state_text?: any;
  vendor?: any;
}

interface BooksLine {
  amount?: any;
  currency?: any;
  date?: any;
  detail?: any;
  kind?: any;
  label?: any;
  line_key?: any;
  photo_uuid?: any;
  receipt_path?: any;
  sort_order?: any;
  source?: any;
  staged?: any;
  staged_as?: any;
  status?: any;
  vendor?: any;
  why?: any;
}

interface BooksScope {
  dot?: any;
  name?: any;
  slug?: any;
}

interface BooksScopesReply {
  active_name?: any;
  books_seen?: any;
  runs_seen?: any;
  scopes?: BooksScope[];
  selected?: any;
  vault?: any;
}

interface BooksView {
  activity?: any;
  after?: AfterReply;
  attached_line?: any;
  attachments?: BooksAttachment[];
  awaiting_index?: any;
  books?: any;
  books_name?: any;
  candidate_count?: any;
  delivery?: DeliveryReply;
  door?: BooksDoor;
  empty_books?: EmptyBooks;
  error?: any;
  excluded_count?: any;
  eyebrow?: any;
  greeting?: any;
  index_path?: any;
  letter_markdown?: any;
  letter_plain?: any;
  next_up?: NextUp;
  notes?: any;
  notes_heading?: any;
  period?: any;
  period_label?: any;
  phase?: any;
  prose?: LetterProse;
  ready_line?: any;
  ready_note?: any;
  recipient?: any;
  recipient_line?: any;
  recipient_word?: any;
  rows?: BooksLine[];
  send?: SendBlock;
  sign_off?: any;
  stage?: any;
  staged_count?: any;
  status?: any;
  steer_placeholder?: any;
  subject?: any;
  updated_at?: any;
  window_title?: any;
}

interface BreadcrumbSource {
  account_id?: any;
  enabled?: any;
  id?: any;
  identity_id?: any;
  label?: any;
  last_imported_at?: any;
  source_type?: BreadcrumbSourceType;
}

interface BreadcrumbSourceType {
  account_name?: any;
  author_email?: any;
  browser?: any;
  channel?: any;
  channels?: any;
  exclude_patterns?: any;
  filter_chats?: any;
  filter_contacts?: any;
  path?: any;
  platform?: any;
  profile_path?: any;
  repo_name?: any;
  store_path?: any;
  token?: any;
  type?: any;
}

interface BrowserHistory {
  browser?: any;
  exclude_patterns?: any;
  profile_path?: any;
}

interface BrowserProgressReply {
  args?: any;
  last_line?: any;
  running?: any;
  session?: any;
  stage?: any;
  stage_key?: any;
}

interface CardDraft {
  question?: any;
  slug?: any;
  text?: any;
}

interface ChatExportFile {
  channel?: any;
  path?: any;
  platform?: any;
}

interface CheckBox {
  label?: any;
  on?: any;
}

interface CheckVerdictReply {
  account_email?: any;
  account_plan?: any;
  key?: any;
  message?: any;
  ok?: any;
  reached_daemon?: any;
  skipped?: any;
  text?: any;
}

interface Checklist {
  bar_hint?: any;
  bar_title?: any;
  by_part?: any;
  by_rhythm?: any;
  for_life?: any;
  for_work?: any;
  parts?: ChecklistPart[];
  question?: any;
  question_sub?: any;
  rhythms?: ChecklistRhythm[];
  things?: ChecklistThing[];
  tick_all?: any;
  ticked?: any;
  untick_all?: any;
  work?: Checklist[];
}

interface ChecklistPart {
  id?: any;
  title?: any;
}

interface ChecklistRhythm {
  id?: any;
  tag?: any;
  title?: any;
}

interface ChecklistThing {
  app?: any;
  detail?: any;
  id?: any;
  part?: any;
  rhythm?: any;
  ticked?: any;
  title?: any;
}

interface ChoiceChip {
  key?: any;
  label?: any;
  on?: any;
}

interface ClipTranscriptReply {
  audio_status?: any;
  progress_percent?: any;
  stage?: any;
  transcript?: any;
}

interface ClipWaitReply {
  action?: any;
  line?: any;
}

interface CloseNotice {
  body?: any;
  keep?: any;
  quit?: any;
  title?: any;
}

interface ClueSaved {
  ok?: any;
  path?: any;
}

interface ConsentBannerReply {
  copy?: ConsentCopy;
  detail?: any;
  read?: any;
  title?: any;
}

interface ConsentCopy {
  accept_label?: any;
  decline_answer?: any;
  decline_label?: any;
  opening?: any;
  points?: any;
  terms?: ConsentTermsRun[];
  withhold_index?: any;
}

interface ConsentTermsRun {
  text?: any;
  url?: any;
}

interface DaemonBanner {
  action?: any;
  detail?: any;
  level?: any;
  report?: any;
  reveal_log?: any;
  title?: any;
}

interface DaemonStateLine {
  label?: any;
  port?: any;
  state?: any;
}

interface DeliveryCard {
  card?: any;
  sent_card?: any;
}

interface DeliveryDone {
  button?: any;
  line?: any;
}

interface DeliveryItem {
  card?: any;
  kind?: any;
  sent_card?: any;
  waiting?: any;
}

interface DeliveryLetter {
  waiting?: any;
}

interface DeliveryReply {
  delivered?: DeliveryDone;
  has_email?: any;
  items?: DeliveryItem[];
  material?: any;
  record?: any;
}

interface DemoOfferReply {
  accept?: any;
  declinable?: any;
  decline?: any;
  prominent?: any;
  question?: any;
  reassurance?: any;
}

interface DemoProvisionReply {
  ok?: any;
  vault?: any;
  why?: any;
}

interface DoorCard {
  body?: any;
  button?: any;
  heading?: any;
}

interface DoorQuiet {
  label?: any;
}

interface EmptyBooks {
  blurb?: any;
  heading?: any;
  offers_demo?: any;
  shape?: any;
  subheading?: any;
  verdict?: any;
}

interface EngineAlternative {
  backend?: any;
  blurb?: any;
  cost?: any;
  picked?: any;
  title?: any;
}

interface EngineChangeSheet {
  alternatives?: EngineAlternative[];
  can_change?: any;
  confirm?: any;
  confirm_enabled?: any;
  current?: any;
  current_title?: any;
  floor?: any;
  reassurance?: any;
  row_action?: any;
}

interface EngineChangeVerdict {
  detail?: any;
  failure_body?: any;
  failure_title?: any;
  outcome?: any;
  previous?: any;
  put_back?: any;
  title?: any;
}

interface EngineGateReply {
  can_run?: any;
  install_command?: any;
  line?: any;
  needs_signin?: any;
}

interface EngineHealth {
  can_run?: any;
  line?: any;
  run_line?: any;
  status?: any;
  step?: any;
  title?: any;
}

interface EngineStepReply {
  claude_installed?: any;
  command?: any;
  done?: any;
  expect_silence?: any;
  kind?: any;
  lead?: any;
  line?: any;
  login_command?: any;
  may_skip?: any;
  still_missing?: any;
}

interface EraItem {
  date_end?: any;
  date_start?: any;
  meta?: any;
  name?: any;
  photo_count?: any;
  slug?: any;
  top_people?: any;
  top_places?: any;
  years?: any;
}

interface EraPickerCopy {
  body?: any;
  cancel?: any;
  empty_body?: any;
  empty_title?: any;
  go?: any;
  loading?: any;
  title?: any;
}

interface EraPickerReply {
  copy?: EraPickerCopy;
  eras?: EraItem[];
}

interface EscapeHatch {
  lead?: any;
  link?: any;
}

interface EventPiece {
  body?: any;
  end?: any;
  path?: any;
  period?: any;
  photos?: any;
  start?: any;
  status?: any;
  title?: any;
}

interface Film {
  audience?: any;
  chat?: any;
  cost?: any;
  file?: any;
  id?: any;
  language?: any;
  made_with?: any;
  minutes?: any;
  note?: any;
  poster?: any;
  seconds?: any;
  style?: any;
  title?: any;
}

interface FilmSet {
  event?: any;
  films?: Film[];
  kept?: any;
  period?: any;
  title?: any;
}

interface FilmsSettingReply {
  body?: any;
  on?: any;
  title?: any;
}

interface FirstRunBrief {
  answerHint?: any;
  answerPlaceholder?: any;
  compact?: any;
  demoAction?: any;
  exampleLine?: any;
  explainer?: any;
  headline?: any;
  interruption?: any;
  question?: any;
  screenA?: FirstRunScreenA;
  words?: FirstRunWords;
}

interface FirstRunChrome {
  add_more?: any;
  clip_note?: any;
  example_lead?: any;
  listening?: any;
  listening_hint?: any;
  phone_link?: any;
  play?: any;
  record_again?: any;
  say_something_first?: any;
  stop?: any;
  talk?: any;
  talk_hint?: any;
  type_more?: any;
  type_placeholder?: any;
}

interface FirstRunFacts {
  app_name?: any;
  brand?: any;
  daemon_ok?: any;
  daemon_port?: any;
  first_run_done?: any;
  has_rail?: any;
  home?: any;
  notes?: any;
  setup_answer?: any;
  setup_answered?: any;
  setup_asked?: any;
  setup_skipped?: any;
  setup_waits_on_recording?: any;
  space_free?: any;
  space_needed?: any;
  vault?: any;
  vault_exists?: any;
  vault_is_ours?: any;
  vault_moved_to?: any;
  vault_state?: any;
  vault_window?: any;
  window_title?: any;
  work_cadence?: any;
}

interface FirstRunJourney {
  after?: any;
  steps?: FirstRunStep[];
}

interface FirstRunScreenA {
  checklist?: any;
  chrome?: FirstRunChrome;
  demo_link?: any;
  journey?: FirstRunJourney;
  question_sub?: any;
  question_title?: any;
  responsibility?: any;
  skip_link?: any;
  start_from?: FirstRunStartFrom;
  takes_typed_answer?: any;
}

interface FirstRunStartFrom {
  detail?: any;
  title?: any;
}

interface FirstRunStep {
  detail?: any;
  phase?: any;
  time?: any;
  title?: any;
}

interface FirstRunWords {
  askLabel?: any;
  done?: any;
  exampleEyebrow?: any;
  exampleQuoted?: any;
  noForm?: any;
  oneMore?: any;
  placeholder?: any;
  restingPlaceholder?: any;
  settingUp?: any;
  starting?: any;
  submit?: any;
  submitHint?: any;
  submitHintDisabled?: any;
  win?: any;
}

interface GeneralSettings {
  agent_harness?: any;
  auto_delete?: any;
  claude_backend?: any;
  models?: any;
  ollama_model?: any;
  ollama_port?: any;
  transcribe_audio?: any;
  vlm_model?: any;
  whisper_language?: any;
  whisper_model?: any;
}

interface GitLogFile {
  path?: any;
  repo_name?: any;
}

interface GitRepo {
  author_email?: any;
  path?: any;
}

interface GoingRow {
  files?: any;
  state?: any;
  tone?: any;
  what?: any;
}

interface GpuNotAsked {
  ok?: any;
  why?: any;
}

interface GpuQueuedJob {
  name?: any;
  wait?: any;
}

interface GpuRecentJob {
  name?: any;
}

interface GpuScreenAnswer {
  current_name?: any;
  more?: any;
  ok?: any;
  queue_items?: any;
  queue_label?: any;
  recent?: any;
  why?: any;
}

interface GpuScreenReply {
  current_name?: any;
  more?: any;
  queue_items?: any;
  queue_label?: any;
  recent?: any;
}

interface GrantView {
  accept?: any;
  asked_at?: any;
  asked_by_app?: any;
  asked_for?: any;
  bill?: any;
  kind?: any;
  payload?: any;
  payload_cut?: any;
  payload_held?: any;
  payload_sha256?: any;
  round?: any;
  round_words?: any;
  rules?: any;
  terms?: any;
}

interface HistoryDialog {
  body?: any;
  button?: any;
  title?: any;
}

interface HistoryMenuItem {
  action?: any;
  destructive?: any;
  divider_before?: any;
  label?: any;
  language?: any;
}

interface HistoryPill {
  label?: any;
  style?: any;
}

interface HistoryReply {
  not_ready?: any;
  ok?: any;
  rows?: HistoryRow[];
}

interface HistoryRow {
  accepted?: any;
  body?: any;
  captured_at?: any;
  copyable?: any;
  duration?: any;
  error?: any;
  file_path?: any;
  inline_retry?: any;
  kind?: any;
  menu?: HistoryMenuItem[];
  pending?: any;
  pill?: HistoryPill;
  source?: any;
  title?: any;
  transcript_only?: any;
}

interface HistoryWords {
  abort_help?: any;
  accepted?: any;
  audio_removed?: any;
  cancel?: any;
  copy_help?: any;
  delete?: HistoryDialog;
  delete_source?: HistoryDialog;
  language_menu?: any;
  pending?: any;
  retry?: any;
  retry_help?: any;
  retrying?: any;
  show_more?: any;
}

interface HomeAttention {
  label?: any;
  subtitle?: any;
}

interface HomeFromStudio {
  key?: any;
  line?: any;
  name?: any;
  slug?: any;
}

interface HomeHeadline {
  ask?: any;
  ask_words?: any;
  button?: any;
  title?: any;
}

interface HomeIdleLine {
  action?: any;
  action_label?: any;
  line?: any;
  name?: any;
  paused?: any;
  running?: any;
  slug?: any;
  studio?: any;
  when_unix?: any;
}

interface HomeKindCounts {
  photos?: any;
  time_entries?: any;
  total?: any;
  videos?: any;
  voice_memos?: any;
}

interface HomeMapIdle {
  action?: any;
  action_label?: any;
  line?: any;
  name?: any;
  paused?: any;
  running?: any;
  slug?: any;
  when_unix?: any;
}

interface HomeMapName {
  name?: any;
  slug?: any;
}

interface HomeProgress {
  moved_at?: any;
  now?: any;
  started_at?: any;
}

interface HomeRecent {
  day?: HomeKindCounts;
  latest_captured?: any;
  month?: HomeKindCounts;
  week?: HomeKindCounts;
}

interface HomeRound {
  messages?: HomeRoundMessage[];
  no_transcript?: any;
  now?: any;
  session?: any;
  timing?: any;
  title?: any;
  transcript?: any;
}

interface HomeRoundMessage {
  kind?: any;
  line?: any;
}

interface HomeRoundPanel {
  last_messages?: any;
  nothing?: any;
  rounds?: HomeRound[];
}

interface HomeStudioIdle {
  line?: any;
  name?: any;
  running?: any;
  studio?: any;
}

interface HomeStudioRow {
  cards?: any;
  key?: any;
  line?: any;
  name?: any;
  strategy?: any;
  title?: any;
}

interface HomeTile {
  hint?: any;
  value?: any;
}

interface HomeViewTab {
  key?: any;
  label?: any;
}

interface HomeWaiting {
  action?: any;
  body?: any;
  title?: any;
}

interface HomeYearCounts {
  photos?: any;
  time_entries?: any;
  total?: any;
  videos?: any;
  voice_memos?: any;
  year?: any;
}

interface IMessage {
  filter_contacts?: any;
}

interface IdentitiesView {
  active?: any;
  identities?: IdentityItem[];
}

interface IdentityItem {
  demo?: any;
  id?: any;
  name?: any;
}

interface InPlayReply {
  count?: any;
  more?: any;
  rows?: InPlayRow[];
}

interface InPlayRow {
  item_type?: any;
  name?: any;
  percent?: any;
  seconds?: any;
  stage?: any;
}

interface InboxCard {
  allocation_choices?: any;
  answer_placeholder?: any;
  asked_at?: any;
  asked_by?: any;
  grant?: GrantView;
  is_favour?: any;
  kind?: any;
  needs_machine?: any;
  note?: any;
  off_reasons?: any;
  payment_bank_confirms?: any;
  payment_checks?: PaymentCheckRow[];
  period?: any;
  question?: any;
  review?: any;
  row_summary?: any;
  send_label?: any;
  slug?: any;
  suggested_actions?: any;
  suggested_answers?: any;
  tap_only?: any;
  tone?: any;
  triage_label?: any;
}

interface InboxLayoutReply {
  cards?: any;
  hidden?: any;
  rows?: any;
}

interface IndexCountRow {
  kind?: any;
  label?: any;
  value?: any;
}

interface KnowledgeAnswer {
  copy?: KnowledgeCopy;
  empty?: KnowledgeEmpty;
  index?: any;
  rows?: KnowledgeRow[];
  segment?: any;
  year_banner?: KnowledgeBanner;
}

interface KnowledgeBanner {
  body?: any;
  clear?: any;
  title?: any;
}

interface KnowledgeCopy {
  segments?: KnowledgeSegment[];
  strongest_pairs?: any;
  title?: any;
}

interface KnowledgeDetailed {
  count?: any;
  detail?: any;
  name?: any;
  slug?: any;
}

interface KnowledgeDevice {
  count?: any;
  detail?: any;
  name?: any;
  owner?: any;
  slug?: any;
}

interface KnowledgeEmpty {
  body?: any;
  title?: any;
}

interface KnowledgeMissing {
  copy?: KnowledgeCopy;
  index?: any;
}

interface KnowledgePair {
  a?: any;
  b?: any;
  count?: any;
}

interface KnowledgePlain {
  count?: any;
  name?: any;
  slug?: any;
}

interface KnowledgeReply {
  copy?: KnowledgeCopy;
  empty?: KnowledgeEmpty;
  index?: any;
  rows?: KnowledgeRow[];
  segment?: any;
  year_banner?: KnowledgeBanner;
}

interface KnowledgeRow {
  a?: any;
  b?: any;
  count?: any;
  detail?: any;
  name?: any;
  owner?: any;
  slug?: any;
}

interface KnowledgeSegment {
  key?: any;
  label?: any;
  prompt?: any;
}

interface LedgerReconciliation {
  accounted?: any;
  accounted_label?: any;
  lines?: any;
  lines_label?: any;
  total?: any;
  total_label?: any;
}

interface LedgerReply {
  empty?: any;
  every_line_label?: any;
  ledger_is_for_checking?: any;
  reconciliation?: LedgerReconciliation;
  rows?: BooksLedgerRow[];
  title?: any;
  what_is_going?: WhatIsGoing;
}

interface LeftOutLine {
  date?: any;
  label?: any;
  line_key?: any;
  vendor?: any;
  why?: any;
}

interface LetterProse {
  after?: any;
  before?: any;
  greeting?: any;
  kind?: any;
  paragraphs?: any;
  sign_off?: any;
}

interface LifeBookReply {
  bio_card?: BookCard;
  blurb?: any;
  chapter?: BookChapter;
  chip?: BookChip;
  eras_card?: BookCard;
  narrative_error?: any;
  sections?: BookSection[];
  stale?: any;
  title?: any;
  write_chapter?: any;
  years?: BookYears;
}

interface LifeEvents {
  events?: EventPiece[];
  period?: any;
}

interface LifeHomeAnswer {
  attention?: HomeAttention[];
  heading?: any;
  index?: any;
  now?: any;
  recent?: HomeRecent;
  tiles?: HomeTile[];
  year?: any;
  years?: HomeYearCounts[];
}

interface LifeHomeCopy {
  all_time_hint?: any;
  attention_link?: any;
  attention_title?: any;
  blurb?: any;
  in_play_link?: any;
  in_play_title?: any;
  intro_blurb?: any;
  intro_title?: any;
  last_captured?: any;
  questions_empty?: any;
  questions_max_visible?: any;
  questions_title?: any;
  recent_title?: any;
  recent_windows?: any;
  show_all_years?: any;
  steps?: any;
  tiles?: any;
  title?: any;
  waiting_down?: HomeWaiting;
  waiting_up?: HomeWaiting;
}

interface LifeHomeMissing {
  index?: any;
}

interface LifeHomeReply {
  attention?: HomeAttention[];
  heading?: any;
  index?: any;
  now?: any;
  recent?: HomeRecent;
  tiles?: HomeTile[];
  year?: any;
  years?: HomeYearCounts[];
}

interface LifeMapPerson {
  kind?: any;
  log?: PartyLogLine[];
  months?: any;
  name?: any;
  ok?: any;
  ring?: any;
  sector?: any;
  slug?: any;
  who?: WhoChoice[];
}

interface LifeMapReply {
  ok?: any;
  people?: any;
  screen?: any;
  svg?: any;
  views?: LifeMapTab[];
  words?: any;
}

interface LifeMapTab {
  key?: any;
  label?: any;
}

interface LifePiece {
  counts?: PieceCounts;
  end?: any;
  excerpt?: any;
  kind?: any;
  label?: any;
  path?: any;
  people?: MonthPerson[];
  photos?: any;
  rel?: any;
  slug?: any;
  start?: any;
  status?: any;
  title?: any;
  written_at?: any;
}

interface LifePiecesView {
  children?: LifePiece[];
  clouds?: any;
  copies?: any;
  parent?: any;
  piece?: LifePiece;
  story?: any;
  taken?: { [key: string]: PhotoTaken };
  trail?: TrailStep[];
  working?: any;
}

interface LifeShellReply {
  app_name?: any;
  behind?: any;
  default?: any;
  foot?: any;
  items?: ShellNavEntry[];
  off_rail?: any;
  what_it_reads?: any;
}

interface LifeShellWords {
  account_title?: any;
  piece_talk_placeholder?: any;
  piece_talk_sent?: any;
  story_talk_placeholder?: any;
  story_talk_sent?: any;
  what_it_reads?: any;
  what_it_reads_body?: any;
  what_it_reads_open?: any;
}

interface LifeYearReply {
  edited?: any;
  path?: any;
  period?: any;
  text?: any;
  title?: any;
}

interface LifeYearsReply {
  years?: YearItem[];
}

interface LifelinesPanels {
  show_people?: CheckBox;
}

interface ListenCurrentReply {
  folder?: any;
  id?: any;
  max_secs?: any;
  prompt?: any;
  waiting?: any;
}

interface ListenWordsReply {
  cancel?: any;
  default_prompt?: any;
  done?: any;
  from?: any;
  mic_failed?: any;
  more_waiting?: any;
  privacy?: any;
  send_failed?: any;
  sending?: any;
  shortcut?: any;
  title?: any;
}

interface LocaleChoiceReply {
  stored?: any;
  tag?: any;
}

interface LocaleStepReply {
  asks?: any;
  body?: any;
  continue?: any;
  country_label?: any;
  language?: any;
  language_label?: any;
  languages?: any;
  localised?: any;
  markets?: any;
  region?: any;
  tag?: any;
  title?: any;
}

interface MapHomeReply {
  activity?: any;
  asked_at?: any;
  from_studios?: HomeFromStudio[];
  headline?: HomeHeadline;
  home_view?: any;
  idle?: HomeIdleLine[];
  idle_heading?: any;
  map?: any;
  map_names?: HomeMapName[];
  maps?: any;
  name?: any;
  page_line?: any;
  page_when_unix?: any;
  pause_help?: any;
  pause_label?: any;
  paused?: any;
  paused_map?: any;
  paused_note?: any;
  placeholder?: any;
  progress?: HomeProgress;
  progress_heading?: any;
  progress_rounds?: HomeRoundPanel;
  quiet_since?: any;
  resume_label?: any;
  running?: any;
  shows_reply?: any;
  starting_label?: any;
  studios?: HomeStudioRow[];
  to_placeholder?: any;
  to_sent?: any;
  to_speak?: any;
  update_ask?: any;
  update_button?: any;
  views?: HomeViewTab[];
}

interface MapPanels {
  asks?: any;
  by_date?: BoardHorizon[];
  controls?: RadarControls;
  everyone?: BoardPerson[];
  everyone_empty?: any;
  footer?: any;
  heads?: BoardHeads;
  hint?: any;
  inspector?: RadarInspector;
  kinds?: ChoiceChip[];
  legend?: any;
  modes?: BoardModes;
  problems?: RadarProblems;
  sector_buttons?: SectorButton[];
  sectors?: ChoiceChip[];
  show_archived?: CheckBox;
  show_people?: CheckBox;
  side?: RadarSide;
  stages?: StageReply[];
}

interface MapPartyReply {
  ask?: AskAbout;
  back?: any;
  eyebrow?: any;
  facts?: PartyFact[];
  log?: PartyLogRow[];
  log_title?: any;
  name?: any;
  nothing_logged?: any;
  path?: PartyPathStep[];
  slug?: any;
}

interface MapViewNoMaps {
  svg?: any;
}

interface MapViewReply {
  bets?: BetsPanel;
  panels?: MapPanels;
  svg?: any;
}

interface MaterialReviewReply {
  dropped_open?: any;
  error?: any;
  excluded?: LeftOutLine[];
  headline?: any;
  progress_line?: any;
  shows_explainer?: any;
  summary_line?: any;
  tiles?: ReviewTile[];
}

interface MediaFolder {
  chosen?: any;
  offered?: any;
  path?: any;
}

interface MediaFoldersReply {
  add?: any;
  body?: any;
  chosen_by_person?: any;
  folders?: MediaFolder[];
  ok?: any;
  title?: any;
}

interface MicrophoneReport {
  app_consent?: any;
  app_consent_key?: any;
  capture_endpoints?: any;
  gate?: any;
  message?: any;
  notes?: any;
  policy?: any;
  system_consent?: any;
  worth_retrying?: any;
}

interface MinuteItem {
  cloud?: any;
  kind?: any;
  place?: any;
  slug?: any;
  text?: any;
  uuid?: any;
  when?: any;
}

interface MoneyAccount {
  account?: any;
  change?: any;
  funds?: MoneyFund[];
  value?: any;
}

interface MoneyAskKept {
  kept?: any;
  why?: any;
}

interface MoneyAxisLink {
  name?: any;
  slug?: any;
}

interface MoneyBillReply {
  body?: any;
  caption?: any;
  payee?: any;
}

interface MoneyBillRowView {
  amount?: any;
  due?: any;
  file?: any;
  from?: any;
  name?: any;
  status?: any;
  warning?: any;
}

interface MoneyBillSection {
  bills?: MoneyBillRowView[];
  slug?: any;
  title?: any;
}

interface MoneyBillsFolder {
  bill_texts?: any;
  bills?: any;
  costs?: any;
  debts?: any;
  holdings?: any;
  holdings_dates?: any;
  research?: any;
}

interface MoneyCatchUpCard {
  release?: any;
  reports_only?: any;
  sentence?: any;
}

interface MoneyChart {
  currency?: any;
  groups?: any;
  ledger?: MoneyLedgerWorth;
  monthWords?: any;
  months?: { [key: string]: MoneyChartMonth };
}

interface MoneyChartKinds {
  committed?: any;
  everyday?: any;
  one_off?: any;
}

interface MoneyChartMonth {
  certainty?: any;
  groups?: any;
  kinds?: MoneyChartKinds;
}

interface MoneyCostLine {
  estimate?: any;
  fees?: any;
  holding?: any;
}

interface MoneyCosts {
  estimate?: any;
  lines?: MoneyCostLine[];
  statement?: any;
  title?: any;
}

interface MoneyDebt {
  balance?: any;
  detail?: any;
  loan?: any;
  verb?: MoneyResearchAsk;
}

interface MoneyDemoBanner {
  fixture_note?: any;
  title?: any;
}

interface MoneyDemoOffer {
  accept?: any;
  declinable?: any;
  decline?: any;
  fetching?: any;
  prominent?: any;
  question?: any;
  reassurance?: any;
}

interface MoneyFund {
  name?: any;
  value?: any;
  verb?: MoneyResearchAsk[];
}

interface MoneyGroupView {
  in_report?: any;
  label?: any;
  plus?: any;
  rows?: MoneyRowView[];
  rows_word?: any;
  total?: any;
  unnamed?: any;
}

interface MoneyHoldings {
  accounts?: MoneyAccount[];
  across?: MoneyResearchAsk[];
  asked_word?: any;
  costs?: MoneyCosts;
  debts?: MoneyDebt[];
  home_line?: any;
  pensions?: MoneyPension[];
  read?: any;
  research?: MoneyResearchAnswer[];
  total?: any;
}

interface MoneyHomeReply {
  accepted?: any;
  activity?: any;
  also?: MoneyJointView[];
  asks_done?: any;
  axes?: MoneyAxisLink[];
  axis?: any;
  bill_sections?: MoneyBillSection[];
  bills_folder?: MoneyBillsFolder;
  button?: any;
  catch_up?: MoneyCatchUpCard;
  catch_up_put_off?: any;
  chart_context?: MoneyChart;
  coverage?: any;
  demo?: MoneyDemoBanner;
  details_title?: any;
  details_title_tpl?: any;
  due_soon?: MoneyBillRowView[];
  every_line?: any;
  first_day?: any;
  groups?: MoneyGroupView[];
  has_rows?: any;
  holdings?: MoneyHoldings;
  ids?: MoneyRowId[];
  is_joint?: any;
  items?: any;
  ledger_unreadable?: any;
  live_group?: any;
  live_row?: any;
  named_line?: any;
  number_style?: MoneyNumberStyle;
  reachable?: any;
  read?: MoneySourceRead[];
  recurring?: MoneyRecurring[];
  report?: MoneyReportView;
  rows_period?: any;
  running?: any;
  said?: any;
  shelf?: MoneyShelfYear[];
  show?: any;
  shown_words?: any;
  spoken_for?: any;
  starting?: any;
  together_tpl?: any;
  total?: any;
  unnamed?: MoneyUnnamedView[];
  unnamed_card?: any;
  views?: MoneyViewLink[];
}

interface MoneyItemReply {
  body?: any;
  vendor?: any;
}

interface MoneyJointView {
  period?: any;
  slug?: any;
  words?: any;
}

interface MoneyLedgerWorth {
  kept?: any;
  not_looked?: any;
  on_it?: any;
  saved?: any;
}

interface MoneyLineRow {
  amount?: any;
  line?: any;
  source?: any;
}

interface MoneyNumberStyle {
  decimal?: any;
  group?: any;
  symbolAfter?: any;
  symbolSpaced?: any;
}

interface MoneyPension {
  line?: any;
  name?: any;
}

interface MoneyRecurring {
  amount?: any;
  commitment?: any;
  decision?: any;
  item?: any;
  last_seen?: any;
  verified?: any;
}

interface MoneyReportDoors {
  header?: any;
  rows?: any;
  text_columns?: any;
}

interface MoneyReportSection {
  after?: any;
  before?: any;
  doors?: MoneyReportDoors;
  heading?: any;
}

interface MoneyReportView {
  sections?: MoneyReportSection[];
  title?: any;
}

interface MoneyResearchAnswer {
  asked?: any;
  body?: any;
  disclaimer?: any;
  source?: any;
}

interface MoneyResearchAsk {
  account?: any;
  holding?: any;
  isin?: any;
  key?: any;
  kind?: any;
  label?: any;
}

interface MoneyRowId {
  id?: any;
  unnamed?: any;
}

interface MoneyRowLines {
  rows?: MoneyLineRow[];
  text?: any;
}

interface MoneyRowVerb {
  placeholder?: any;
  takes_words?: any;
  word?: any;
}

interface MoneyRowView {
  account?: any;
  amount?: any;
  bank_text?: any;
  certainty?: any;
  day?: any;
  evidence?: any;
  id?: any;
  lines?: MoneyRowLines;
  name?: any;
  named_at?: any;
  named_at_key?: any;
  status?: any;
  unresolved?: any;
  verbs?: MoneyRowVerb[];
  you_said?: any;
}

interface MoneySelectedReply {
  selected?: any;
}

interface MoneySetScope {
  name?: any;
  recipient?: any;
  slug?: any;
}

interface MoneySetsReply {
  across?: any;
  add?: any;
  add_verb?: any;
  needs_you?: any;
  noun?: any;
  scopes?: MoneySetScope[];
  selected?: any;
}

interface MoneyShelfItem {
  slug?: any;
  words?: any;
}

interface MoneyShelfYear {
  items?: MoneyShelfItem[];
  year?: any;
  year_written?: any;
}

interface MoneySourceRead {
  count?: any;
  source?: any;
  window?: any;
}

interface MoneySpokenFor {
  builtin?: any;
  months?: any;
}

interface MoneyUnnamedView {
  after?: MoneyRowView[];
  before?: MoneyRowView[];
  month?: any;
  month_words?: any;
  row?: MoneyRowView;
}

interface MoneyViewLink {
  slug?: any;
  title?: any;
}

interface MoneyViewReply {
  body?: any;
  title?: any;
}

interface MonthPerson {
  child?: any;
  name?: any;
  role?: any;
  slug?: any;
}

interface MovedHeading {
  tail?: any;
  title?: any;
}

interface MovedOutRow {
  at?: any;
  line?: any;
  moved_to?: any;
  path?: any;
  round?: any;
}

interface NetworkPanels {
  hint?: any;
  legend?: any;
  show_archived?: CheckBox;
  show_people?: CheckBox;
}

interface NextUp {
  button?: any;
  heading?: any;
  line?: any;
  period?: any;
}

interface NotesProblemPart {
  kind?: any;
  path?: any;
  text?: any;
}

interface ObsidianInstallReply {
  bundled_version?: any;
  error?: any;
  freshly_installed?: any;
  message?: any;
  ok?: any;
  plugin_dir?: any;
  preserved_user_settings?: any;
}

interface ObsidianScreenReply {
  bundled_version?: any;
  installed?: any;
  installed_version?: any;
  plugin_dir?: any;
  result?: ObsidianInstallReply;
  update_available?: any;
}

interface OllamaPullStatus {
  done?: any;
  error?: any;
  name?: any;
  running?: any;
  statuses?: any;
}

interface OnThisDayView {
  clouds?: any;
  date?: any;
  day?: OnThisDayYear[];
  minute?: MinuteItem[];
  slots?: any;
  time?: any;
}

interface OnThisDayYear {
  counts?: PieceCounts;
  label?: any;
  month_title?: any;
  photos?: any;
  slug?: any;
  year?: any;
}

interface OpenCount {
  count?: any;
}

interface OpenRequestRow {
  at?: any;
  file?: any;
  id?: any;
}

interface OpenRequestsReply {
  requests?: OpenRequestRow[];
}

interface OpenSector {
  label?: any;
  sector?: any;
}

interface OverviewRow {
  activity?: any;
  badge_key?: any;
  detail?: any;
  kind?: any;
  name?: any;
  spawned_at?: any;
  state?: any;
  title?: any;
  why?: any;
}

interface PageDrafts {
  answers?: CardDraft[];
  books?: any;
}

interface PageFilm {
  audience?: any;
  chat?: any;
  chat_path?: any;
  cost?: any;
  file?: any;
  file_abs?: any;
  file_path?: any;
  id?: any;
  kept?: any;
  language?: any;
  made_with?: any;
  media_token?: any;
  minutes?: any;
  note?: any;
  poster?: any;
  poster_abs?: any;
  poster_data?: any;
  poster_path?: any;
  poster_src?: any;
  seconds?: any;
  src?: any;
  style?: any;
  title?: any;
}

interface PageFilmSet {
  event?: any;
  films?: PageFilm[];
  period?: any;
  set?: any;
  studio?: any;
  title?: any;
}

interface PageFilms {
  making?: any;
  on?: any;
  period?: any;
  sets?: PageFilmSet[];
}

interface PaneLinkReply {
  latest?: any;
  sign_in?: any;
}

interface PaneLinks {
  latest?: any;
  sign_in?: any;
}

interface PartyFact {
  label?: any;
  value?: any;
}

interface PartyLogLine {
  date?: any;
  event?: any;
  what?: any;
}

interface PartyLogRow {
  date?: any;
  event?: any;
  source?: any;
  text?: any;
}

interface PartyPathStep {
  here?: any;
  name?: any;
  passed?: any;
}

interface PaymentCheckRow {
  mark?: any;
  text?: any;
}

interface PeriodRailReply {
  every_line?: RailEveryLine;
  not_finished_today?: RailLater;
  shows_rail?: any;
  tallies?: RailTally[];
  title?: any;
}

interface PhotoTaken {
  at?: any;
  name?: any;
}

interface PieceCounts {
  memos?: any;
  photos?: any;
}

interface PieceRow {
  detail?: any;
  label?: any;
  slug?: any;
}

interface PieceTrail {
  count?: any;
  key?: any;
  label?: any;
  used?: any;
}

interface PiecesBackView {
  based_on?: any;
  not_connected?: any;
  questions?: QuestionLine[];
  rows?: PieceRow[];
  rows_title?: any;
  since?: SinceLine[];
  slug?: any;
  trails?: PieceTrail[];
  working?: any;
  written_at?: any;
}

interface ProcessingAction {
  body?: any;
  button?: any;
  path?: any;
  title?: any;
}

interface ProcessingCopy {
  blurb?: any;
  connected?: any;
  failed_title?: any;
  gpu_not_running?: any;
  gpu_title?: any;
  maintenance?: ProcessingAction[];
  maintenance_title?: any;
  moved_blurb?: any;
  moved_title?: any;
  no_failed?: any;
  now_processing?: any;
  offline?: any;
  pending_title?: any;
  process?: any;
  recently?: any;
  retry?: any;
  retry_all_row?: any;
  retrying?: any;
  review_blurb?: any;
  review_empty?: any;
  review_max?: any;
  review_title?: any;
  this_session?: any;
  title?: any;
  up_next?: any;
}

interface ProcessingDaemonPart {
  can_stop?: any;
  mode_line?: any;
  online?: any;
}

interface ProcessingPostAnswer {
  message?: any;
}

interface ProcessingScreenReply {
  copy?: ProcessingCopy;
  daemon?: ProcessingDaemonPart;
  failed?: IndexCountRow[];
  failed_total?: any;
  index?: any;
  moved?: MovedOutRow[];
  notes_problem?: NotesProblemPart;
  pending?: IndexCountRow[];
  retry_all?: any;
}

interface ProseFilling {
  after?: any;
  before?: any;
}

interface ProseSkeleton {
  greeting?: any;
  sign_off?: any;
}

interface ProseWritten {
  paragraphs?: any;
}

interface QuestionCard {
  answer?: any;
  asked_at?: any;
  asked_by?: any;
  books?: any;
  chores?: any;
  copy?: any;
  kind?: any;
  note?: any;
  period?: any;
  question?: any;
  review?: any;
  slug?: any;
  status?: any;
  studio?: any;
  suggested_actions?: any;
}

interface QuestionLine {
  question?: any;
  slug?: any;
  status?: any;
}

interface QuestionsScreenCard {
  answer_placeholder?: any;
  asked_at?: any;
  asked_by?: any;
  kind?: any;
  note?: any;
  off_reasons?: any;
  period?: any;
  question?: any;
  review?: any;
  send_label?: any;
  slug?: any;
  suggested_actions?: any;
  suggested_answers?: any;
  triage_label?: any;
  unplaced?: any;
}

interface QuestionsScreenReply {
  cards?: QuestionsScreenCard[];
  count?: any;
}

interface RadarControls {
  inner?: CheckBox;
  kinds?: ChoiceChip[];
  who_pays?: CheckBox;
}

interface RadarInspector {
  ask?: AskAbout;
  detail?: any;
  kind?: any;
  open_sector?: OpenSector;
  title?: any;
}

interface RadarMove {
  because?: any;
  change?: any;
  cite?: any;
  initials?: any;
  inward?: any;
  name?: any;
  slug?: any;
}

interface RadarPanels {
  controls?: RadarControls;
  inspector?: RadarInspector;
  problems?: RadarProblems;
  sector_buttons?: SectorButton[];
  side?: RadarSide;
}

interface RadarProblems {
  lines?: any;
  title?: any;
  toggle?: any;
}

interface RadarSide {
  flow?: any;
  moved?: MovedHeading;
  moves?: RadarMove[];
  nobody_moved?: any;
  sources?: any;
}

interface RailEveryLine {
  action?: any;
  line?: any;
  title?: any;
}

interface RailLater {
  body?: any;
  stage_allows?: any;
  title?: any;
}

interface RailTally {
  count?: any;
  label?: any;
}

interface ReadSource {
  first?: any;
  last?: any;
  name?: any;
  photos?: any;
  photos_described?: any;
  videos?: any;
  voice_memos?: any;
  voice_memos_transcribed?: any;
}

interface ReadingReply {
  parts?: any;
  title?: any;
}

interface RelativeAgeReply {
  n?: any;
  unit?: any;
}

interface RemoveNotOk {
  ok?: any;
}

interface ReportLineReply {
  context?: any;
  lead?: any;
  link?: any;
  trailer?: any;
}

interface ReportPreviewItem {
  detail?: any;
  what?: any;
}

interface ReportPreviewReply {
  heading?: any;
  items?: ReportPreviewItem[];
  no_screenshot?: any;
  text?: any;
}

interface ReportScreenshotReply {
  jpeg_base64?: any;
  line?: any;
  note?: any;
  state?: any;
}

interface ReportSentReply {
  message?: any;
}

interface ReportSheetReply {
  context?: any;
  note?: any;
  offers_diagnosis?: any;
  offers_mic?: any;
}

interface RetryMessage {
  message?: any;
}

interface ReviewMediaItem {
  audio?: any;
  poster?: any;
  src?: any;
  token?: any;
}

interface ReviewPage {
  kind?: any;
  stamp?: any;
  steer?: any;
  text?: any;
}

interface ReviewTile {
  agents_own_words?: any;
  amount?: any;
  currency?: any;
  date?: any;
  label?: any;
  line_key?: any;
  origin?: any;
  vendor?: any;
  verdict?: any;
}

interface RoundPermissionRemoveAnswer {
  ok?: any;
  removed?: any;
}

interface RoundPermissionRemoveReply {
  ok?: any;
  removed?: any;
}

interface RoundPermissionsReply {
  allowed?: any;
  ok?: any;
  words?: any;
}

interface RunLivenessReply {
  line?: any;
  sessions_known?: any;
  stopped?: any;
  working?: any;
}

interface RunningRow {
  activity?: any;
  badge_key?: any;
  detail?: any;
  name?: any;
  spawned_at?: any;
  state?: any;
  title?: any;
  why?: any;
}

interface RunningSessions {
  empty?: any;
  now?: any;
  ok?: any;
  rows?: RunningRow[];
}

interface SectorButton {
  sector?: any;
  sub?: any;
  title?: any;
  unknown?: any;
  value?: any;
}

interface SendBackAnswer {
  outcome?: any;
  receipt?: any;
  team_failure?: any;
}

interface SendBlock {
  by_hand_lead?: any;
  by_hand_title?: any;
  confirm_label?: any;
  heading?: any;
  mail_button?: any;
  mail_note?: any;
  send_for_me_button?: any;
  send_for_me_note?: any;
  send_for_me_request?: any;
  sent_label?: any;
  sent_note?: any;
  sent_pending_label?: any;
  set_up_badge?: any;
  set_up_body?: any;
  set_up_button?: any;
  set_up_request?: any;
  set_up_title?: any;
  steps?: SendStep[];
  whereabouts?: WhereaboutsReply;
  whereabouts_line?: any;
}

interface SendStep {
  act?: any;
  body?: any;
  buttons?: any;
  title?: any;
}

interface SessionWordKeys {
  favour_none_body?: any;
  favour_none_title?: any;
  folder?: any;
  heading?: any;
  holdings?: any;
  mcp_ready?: any;
  nothing_body?: any;
  open_folder_body?: any;
  start_body?: any;
  subtitle?: any;
}

interface SessionsOverviewReply {
  empty?: any;
  engine?: EngineHealth;
  now?: any;
  ok?: any;
  rows?: OverviewRow[];
  stopped?: StalledRunRow[];
  what?: any;
}

interface SessionsPageReply {
  agent_harness?: any;
  backend?: any;
  last_close?: any;
  mcp?: any;
  mcp_path?: any;
  plugin?: any;
  vault?: any;
}

interface SettledGate {
  detail?: any;
  gate?: any;
  title?: any;
}

interface SetupAnswer {
  fraction?: any;
  heading?: any;
  length?: any;
  note?: any;
  phone?: any;
  playback?: any;
  quoted?: any;
  re_ask?: any;
}

interface SetupCheckRow {
  kind?: any;
  label?: any;
  note?: any;
  ok?: any;
  phrase?: any;
  running?: any;
  skipped?: any;
}

interface SetupGateRow {
  active?: any;
  card?: any;
  gate?: any;
  open?: any;
  phrase?: any;
  title?: any;
}

interface SetupHandover {
  caveat?: any;
  enabled?: any;
  label?: any;
  note?: any;
}

interface SetupHeading {
  sub?: any;
  title?: any;
}

interface SetupRow {
  active?: any;
  card?: any;
  gate?: any;
  gates?: SettledGate[];
  kind?: any;
  open?: any;
  phrase?: any;
  text?: any;
  title?: any;
}

interface SetupScreenReply {
  answer?: SetupAnswer;
  browser?: any;
  checks?: SetupCheckRow[];
  engine_stalled?: any;
  escape_hatch?: EscapeHatch;
  handover?: SetupHandover;
  heading?: SetupHeading;
  next_phase?: any;
  remedy?: any;
  report?: ReportLineReply;
  rows?: SetupRow[];
  words?: any;
}

interface SetupSettledRow {
  gates?: SettledGate[];
  text?: any;
}

interface ShellNavEntry {
  target?: any;
  title?: any;
}

interface ShellWordsReply {
  _app?: any;
  _dir?: any;
  _groups?: any;
  _language?: any;
  _locale?: any;
  _session_keys?: SessionWordKeys;
  "a._max_bytes"?: any;
}

interface SignOutReply {
  error?: any;
  ok?: any;
  signed_out?: any;
}

interface SinceLine {
  touches?: any;
  what?: any;
}

interface SlackApi {
  channels?: any;
  token?: any;
}

interface StageCountReply {
  n?: any;
  state?: any;
}

interface StageReply {
  bar?: any;
  count?: StageCountReply;
  count_label?: any;
  events?: any;
  hint?: any;
  more_not_named?: any;
  more_not_named_text?: any;
  moved_in?: any;
  moved_in_text?: any;
  name?: any;
  not_counted?: any;
  not_counted_text?: any;
  ring?: any;
  rows?: StageRow[];
}

interface StageRow {
  late?: any;
  name?: any;
  needs_you?: any;
  next?: any;
  slug?: any;
  sub?: any;
  tags?: StageTag[];
  talk?: any;
}

interface StageTag {
  help?: any;
  key?: any;
  label?: any;
}

interface StagesPanels {
  footer?: any;
  kinds?: ChoiceChip[];
  sectors?: ChoiceChip[];
  stages?: StageReply[];
}

interface StalledRunRow {
  attempts?: any;
  books?: any;
  open_label?: any;
  period?: any;
  title?: any;
}

interface SteerReply {
  ok?: any;
  status_moved?: any;
}

interface StepRow {
  detail?: any;
  kind?: any;
  name?: any;
  state?: any;
  title?: any;
}

interface StepperReply {
  back?: any;
  forward?: any;
  known_count?: any;
  label?: any;
}

interface StoryListReply {
  first_month?: any;
  index?: any;
  months?: StoryMonthItem[];
  opening?: any;
}

interface StoryMonthItem {
  name?: any;
  period?: any;
  title?: any;
  written?: any;
}

interface StoryMonthReply {
  body?: any;
  edited?: any;
  holds?: any;
  name?: any;
  people_line?: any;
  period?: any;
  text?: any;
  title?: any;
  written?: any;
}

interface SubmittedClipReply {
  ext?: any;
  file_path?: any;
  ok?: any;
}

interface Telegram {
  filter_chats?: any;
}

interface TimelineBand {
  count?: any;
  label?: any;
  truncated?: any;
  year?: any;
}

interface TimelineChip {
  type?: any;
  word?: any;
}

interface TimelineCopy {
  chips?: TimelineChip[];
  collapse_all?: any;
  expand_all?: any;
  failed_only?: any;
  nothing_loaded?: any;
  search_prompt?: any;
  title?: any;
}

interface TimelineMissing {
  index?: any;
}

interface TimelineRow {
  accepted?: any;
  audio_status?: any;
  captured_at?: any;
  country?: any;
  duration_secs?: any;
  failed?: any;
  file_name?: any;
  file_path?: any;
  item_type?: any;
  people?: any;
  place?: any;
  text?: any;
  type_label?: any;
  visual_status?: any;
}

interface TimelineRowsAnswer {
  capped?: any;
  empty?: any;
  index?: any;
  rows?: TimelineRow[];
}

interface TimelineRowsReply {
  capped?: any;
  empty?: any;
  index?: any;
  rows?: TimelineRow[];
}

interface TimelineScreenReply {
  bands?: TimelineBand[];
  copy?: TimelineCopy;
  head?: any;
  index?: any;
}

interface TonewellFirstRunWords {
  brief?: FirstRunBrief;
  checking_lead?: any;
  get_started?: any;
  got_it?: any;
  handover?: any;
  placeholder?: any;
  report_lead?: any;
  report_link?: any;
  setup_sub?: any;
  setup_title?: any;
  stuck_lead?: any;
  stuck_tail?: any;
  tell_me?: any;
  voice_model_downloading?: any;
  voice_model_heading?: any;
  voice_model_ready?: any;
  voice_model_row?: any;
  voice_model_sub?: any;
  waiting_for_model?: any;
  where_recordings_go?: any;
}

interface TonewellHow {
  body?: any;
  title?: any;
}

interface TonewellNavItem {
  target?: any;
  title?: any;
}

interface TonewellShellReply {
  app?: any;
  daemon?: any;
  daemon_ok?: any;
  default?: any;
  items?: TonewellNavItem[];
  transcribe?: TonewellTranscribe;
}

interface TonewellTranscribe {
  empty?: any;
  history_title?: any;
  hold_hint?: any;
  how?: TonewellHow[];
  how_footer?: any;
  how_title?: any;
  or?: any;
  record?: any;
  record_title?: any;
  saving?: any;
}

interface Trail {
  asks_consent?: any;
  connect?: any;
  kind?: any;
  sources?: BreadcrumbSource[];
}

interface TrailRemoved {
  ok?: any;
  removed?: any;
}

interface TrailSaved {
  ok?: any;
  source?: BreadcrumbSource;
}

interface TrailStep {
  label?: any;
  slug?: any;
}

interface TrailSyncScheduled {
  ok?: any;
  scheduled?: any;
}

interface TrailToggled {
  enabled?: any;
  id?: any;
  ok?: any;
}

interface TrailsScreenReply {
  ok?: any;
  trails?: Trail[];
  words?: any;
}

interface Transactions {
  account_name?: any;
  path?: any;
}

interface VoiceModelView {
  bytes_expected?: any;
  bytes_present?: any;
  line?: any;
  ready?: any;
  working?: any;
}

interface VoiceStallReply {
  line?: any;
  stalled?: any;
}

interface WhatIsGoing {
  col_files?: any;
  col_state?: any;
  col_what?: any;
  rows?: GoingRow[];
  title?: any;
}

interface WhatItReadsReply {
  body?: any;
  sources?: ReadSource[];
  title?: any;
}

interface WhatsApp {
  filter_chats?: any;
  store_path?: any;
}

interface WhereAsked {
  send_for_me?: any;
}

interface WhereNotSent {
  last_note?: any;
}

interface WhereSaysSent {
  at?: any;
  line?: any;
}

interface WhereaboutsReply {
  at?: any;
  kind?: any;
  last_note?: any;
  line?: any;
  send_for_me?: any;
}

interface WhoChoice {
  key?: any;
  label_key?: any;
}

interface WrittenAnswer {
  answer?: any;
  answered_at?: any;
  card?: any;
  grant?: GrantView;
  kind?: any;
  noticed_at?: any;
  question?: any;
  written_by?: any;
}

interface YearAppliesReply {
  applies?: any;
  line?: any;
  shown?: any;
}

interface YearItem {
  edited?: any;
  has_entry?: any;
  months?: YearMonthItem[];
  people?: MonthPerson[];
  period?: any;
  photos?: any;
  title?: any;
  written_at?: any;
}

interface YearMonthItem {
  edited?: any;
  has_entry?: any;
  name?: any;
  people?: MonthPerson[];
  period?: any;
  photos?: any;
  title?: any;
  written_at?: any;
}

interface YearStripCopy {
  all?: any;
  all_help?: any;
  all_time?: any;
  doesnt_filter_help?: any;
  pause_help?: any;
  play_help?: any;
  play_step_ms?: any;
  strip_help?: any;
}

interface YearStripReply {
  copy?: YearStripCopy;
  years?: YearStripYear[];
}

interface YearStripYear {
  count?: any;
  help?: any;
  year?: any;
}
