// The page's commands and their reply records, written by qm_reply_keys
// (desktop-app/testing/reply_keys.cpp) from the command rows and the
// records' descriptors; not edited by hand:
//   QM_WRITE_REPLY_TYPES=1 ctest -R desktop_page_reply_types_written
// writes it anew. `invoke` and `call` (page_globals.d.ts) take a command's
// name and arguments as `Commands` has them and answer its reply, so tsc
// checks every call and every key a script reads of a reply.

interface Commands {
  acceptance_accept_for_close: { args: {}; reply: boolean };
  acceptance_answer: { args: { slug: string; questionText?: string | null; accept: boolean; }; reply: boolean };
  acceptance_before_close: { args: { locale?: string | null; }; reply: AcceptanceReply };
  acceptance_for: { args: { kind?: string | null; slug: string; locale?: string | null; }; reply: AcceptanceReply };
  account: { args: { locale?: string | null; }; reply: AccountScreenReply };
  account_send_code: { args: { email: string; }; reply: null };
  account_set_favour: { args: { asking: boolean; }; reply: null };
  account_sign_out: { args: {}; reply: null };
  account_verify: { args: { email: string; code: string; }; reply: null };
  agent_engine_choice: { args: {}; reply: AgentEnginesReply };
  agent_engine_choose: { args: { engine: string; }; reply: AgentEngineReply };
  allocation_fill: { args: { draft: string; choice: string; }; reply: string };
  answer_outcome: { args: { slug: string; }; reply: AnswerOutcomeReply };
  answer_question: { args: { slug: string; text: string; attachments?: Array<string> | null; questionSha256?: string | null; }; reply: AnswerReply };
  answer_setup_question: { args: { text: string; locale?: string | null; }; reply: FirstRunFacts };
  answers_to_confirm: { args: {}; reply: Array<WrittenAnswer> };
  areas_add_set: { args: { name: string; }; reply: string };
  areas_list: { args: { list: string; }; reply: Checklist };
  areas_new_workspace: { args: { name: string; ownClaude: boolean; project?: string | null; }; reply: MadeWorkspace | null };
  areas_open_app: { args: { app: string; }; reply: null };
  areas_run: { args: { area: string; }; reply: null };
  areas_screen: { args: { set?: string | null; }; reply: AreasScreenAnswer };
  ask_setup_question: { args: { locale?: string | null; }; reply: string };
  attach_file: { args: { card: string; name: string; bytes: ArrayLike<number>; locale?: string | null; }; reply: AttachedFileReply };
  books_scopes: { args: { current: string; period?: string | null; }; reply: BooksScopesReply };
  claude_account: { args: { locale?: string | null; }; reply: AgentAccountCard };
  claude_sign_out: { args: {}; reply: SignOutReply };
  clip_transcript: { args: { filePath: string; }; reply: ClipTranscriptReply };
  clip_wait_verdict: { args: { status: string; elapsedSecs: number; transcriptPresent: boolean; }; reply: ClipWaitReply };
  close_notice: { args: {}; reply: CloseNotice };
  confirm_answer: { args: { slug: string; }; reply: AnswerReply };
  confirm_setup_answer: { args: {}; reply: FirstRunFacts };
  consent_banner: { args: { locale?: string | null; }; reply: ConsentBannerReply | null };
  consent_banner_answer: { args: { accept: boolean; }; reply: boolean };
  consent_confirm: { args: {}; reply: boolean };
  create_vault: { args: {}; reply: FirstRunFacts };
  daemon_banner: { args: { locale?: string | null; }; reply: DaemonBanner | null };
  daemon_banner_restart: { args: {}; reply: null };
  daemon_banner_reveal_log: { args: {}; reply: null };
  daemon_get: { args: { path: string; }; reply: string };
  demo_offer: { args: { placement: string; }; reply: DemoOfferReply };
  dismiss_question: { args: { slug: string; reason?: string | null; }; reply: number };
  engine_change_apply: { args: { backend: string; locale?: string | null; }; reply: EngineChangeVerdict };
  engine_change_sheet: { args: { picked?: string | null; locale?: string | null; }; reply: EngineChangeSheet };
  engine_check: { args: { previous: string; locale?: string | null; }; reply: EngineChangeVerdict };
  engine_download_bytes: { args: {}; reply: number | null };
  engine_gate: { args: {}; reply: EngineGateReply };
  engine_step: { args: { locale?: string | null; }; reply: EngineStepReply };
  favour_try: { args: { period: string; }; reply: FavourAskAnswer };
  first_answer_question_close: { args: { reply?: string | null; }; reply: null };
  first_answer_question_open: { args: {}; reply: boolean };
  first_run_brief: { args: { locale?: string | null; }; reply: FirstRunBrief };
  first_run_finished_now: { args: {}; reply: null };
  first_run_on_screen: { args: { showing: boolean; }; reply: null };
  first_run_reached: { args: { step?: string | null; phase?: string | null; }; reply: null };
  first_run_report_line: { args: { phase: string; locale?: string | null; }; reply: ReportLineReply };
  help_list: { args: {}; reply: HelpList };
  help_list_open_file: { args: {}; reply: null };
  help_list_save: { args: { lines: any; words?: string | null; }; reply: null };
  helper_path: { args: { name: string; }; reply: string };
  hy_answer_text: { args: { tickedIds: Array<string>; typed: string; }; reply: string };
  hy_submit_label: { args: { ticked: number; words?: string | null; }; reply: string };
  inbox: { args: { books: string; period: string; status?: string | null; since?: string | null; from?: number | null; count?: number | null; }; reply: InboxList };
  inbox_layout: { args: { slugs: Array<string>; focused?: string | null; expanded: boolean; }; reply: InboxLayoutReply };
  inbox_more_label: { args: { hidden: number; }; reply: string | null };
  keep_my_answer: { args: { slug: string; }; reply: AnswerReply };
  keep_page_drafts: { args: { drafts: any; }; reply: null };
  ledger_rows: { args: { books: string; period: string; groupSep: string; decimalSep: string; }; reply: LedgerReply };
  letter: { args: { books: string; period: string; }; reply: BooksView };
  letter_ask_if_arrived: { args: { books: string; period: string; }; reply: null };
  letter_go_ahead: { args: { books: string; period: string; request: string; }; reply: null };
  letter_mark_filed: { args: { books: string; period: string; activity: string; }; reply: null };
  letter_mark_received: { args: { books: string; period: string; }; reply: null };
  letter_mark_sent: { args: { books: string; period: string; }; reply: null };
  letter_open_in_mail: { args: { books: string; period: string; }; reply: null };
  letter_reveal_files: { args: { books: string; period: string; }; reply: null };
  letter_send_for_me: { args: { books: string; period: string; }; reply: null };
  letter_set_up_in_mail: { args: { books: string; period: string; }; reply: null };
  listen_audio: { args: { id: string; bytes: ArrayLike<number>; mime: string; duration: number; }; reply: null };
  listen_cancel: { args: { id: string; reason?: string | null; }; reply: null };
  listen_current: { args: {}; reply: ListenCurrentReply | null };
  listen_started: { args: { id: string; }; reply: null };
  listen_words: { args: { waiting?: number | null; folder?: string | null; locale?: string | null; }; reply: ListenWordsReply };
  locale_choose: { args: { language: string; region: string; }; reply: LocaleChoiceReply };
  locale_step: { args: { osLanguages: Array<string>; osRegion?: string | null; }; reply: LocaleStepReply };
  map_home: { args: { map?: string | null; today: string; offsetMin: number; dismissed?: number | null; }; reply: MapHomeReply };
  map_manage: { args: { action: string; name?: string | null; map?: string | null; scan?: boolean | null; }; reply: MapActionReply };
  map_party: { args: { map?: string | null; party: string; today: string; locale?: string | null; }; reply: MapPartyAnswer };
  map_say: { args: { map: string; words: string; about?: string | null; }; reply: string };
  map_view: { args: { map?: string | null; view: string; today: string; locale?: string | null; opts?: any | null; }; reply: MapViewAnswer };
  material_review: { args: { books: string; period: string; decided: { [key: string]: string }; }; reply: MaterialReviewReply };
  merged_answer: { args: { existing?: string | null; transcript: string; }; reply: string };
  mic_probe_enabled: { args: {}; reply: boolean };
  mic_probe_report: { args: { report: string; }; reply: null };
  microphone_report: { args: { webviewInputs?: number | null; getusermediaError?: string | null; }; reply: MicrophoneReport };
  money_ask: { args: { verb: string; rows: Array<string>; group?: string | null; words?: string | null; period?: string | null; stamp?: string | null; catchUp?: string | null; request?: string | null; }; reply: MoneyAskKept | null };
  money_bill: { args: { name: string; locale?: string | null; }; reply: MoneyBillReply };
  money_demo_leave: { args: {}; reply: null };
  money_demo_offer: { args: { placement: string; locale?: string | null; }; reply: MoneyDemoOffer };
  money_demo_open: { args: { locale?: string | null; }; reply: DemoProvisionReply };
  money_home: { args: { period?: string | null; axis?: string | null; settling?: Array<string> | null; locale?: string | null; today?: string | null; }; reply: MoneyHomeReply };
  money_item: { args: { slug: string; }; reply: MoneyItemReply };
  money_research: { args: { kind: string; holding?: string | null; isin?: string | null; account?: string | null; stamp?: string | null; locale?: string | null; request?: string | null; }; reply: MoneyAskKept | null };
  money_select_set: { args: { slug: string; locale?: string | null; }; reply: MoneySelectedReply };
  money_sets: { args: { locale?: string | null; }; reply: MoneySetsReply };
  money_start: { args: { handover?: boolean | null; }; reply: null };
  money_view: { args: { slug: string; }; reply: MoneyViewReply };
  money_words: { args: { locale?: string | null; }; reply: { [key: string]: string } };
  not_mine: { args: { slug: string; }; reply: number };
  open_document: { args: { books: string; period: string; key: string; }; reply: string };
  open_questions: { args: {}; reply: Array<QuestionCard> };
  opening_period: { args: { books: string; chosen?: string | null; fallback: string; }; reply: OpeningPeriod };
  page_drafts: { args: {}; reply: PageDrafts };
  pane_link: { args: { tail: string; }; reply: PaneLinkReply };
  period_rail: { args: { books: string; period: string; }; reply: PeriodRailReply };
  problem_report_open: { args: { place: string; period?: string | null; answers?: boolean | null; locale?: string | null; }; reply: ReportSheetReply };
  problem_report_preview: { args: { description?: string | null; }; reply: ReportPreviewReply };
  problem_report_screenshot: { args: { locale?: string | null; }; reply: ReportScreenshotReply };
  problem_report_submit: { args: { description: string; email?: string | null; place?: string | null; period?: string | null; screenshot?: string | null; reportRef?: string | null; followUpOffered?: boolean | null; followUp?: boolean | null; locale?: string | null; }; reply: ReportSentReply };
  provision_demo: { args: {}; reply: DemoProvisionReply };
  qm_dreamer_kill: { args: { name: string; }; reply: null };
  qm_dreamer_message: { args: { text: string; cadence: string; }; reply: null };
  qm_dreamer_trigger: { args: { cadence: string; era?: any | null; period?: string | null; note?: string | null; afterCaptions?: boolean | null; }; reply: null };
  qm_eras: { args: {}; reply: EraPickerReply };
  qm_events: { args: { period: string; }; reply: LifeEvents };
  qm_film_keep: { args: { set: string; film: string; }; reply: FilmSet };
  qm_film_reveal: { args: { path: string; }; reply: null };
  qm_films: { args: { period: string; }; reply: PageFilms };
  qm_films_setting: { args: { on?: boolean | null; }; reply: FilmsSettingReply };
  qm_general_save: { args: { values: any; }; reply: null };
  qm_general_settings: { args: {}; reply: GeneralSettings };
  qm_home: { args: { year?: number | null; }; reply: LifeHomeAnswer };
  qm_home_copy: { args: {}; reply: LifeHomeCopy };
  qm_identities: { args: {}; reply: IdentitiesView };
  qm_identity_switch: { args: { id: string; }; reply: string };
  qm_in_play: { args: {}; reply: InPlayReply };
  qm_knowledge: { args: { segment: string; year?: number | null; }; reply: KnowledgeAnswer };
  qm_life_book: { args: {}; reply: LifeBookReply };
  qm_life_clue: { args: { period: string; text: string; }; reply: ClueSaved };
  qm_life_map: { args: { view: string; focus?: string | null; sync: boolean; }; reply: LifeMapReply };
  qm_life_onthis: { args: {}; reply: OnThisDayView | null };
  qm_life_person: { args: { slug: string; }; reply: LifeMapPerson };
  qm_life_piece: { args: { period: string; }; reply: LifePiecesView | null };
  qm_life_piece_back: { args: { period: string; }; reply: PiecesBackView | null };
  qm_life_say: { args: { slug: string; who: string; words: string; }; reply: null };
  qm_life_year: { args: { year: string; }; reply: LifeYearReply | null };
  qm_life_years: { args: {}; reply: LifeYearsReply };
  qm_media_folders: { args: {}; reply: MediaFoldersReply };
  qm_month_photos: { args: { period: string; limit?: number | null; }; reply: Array<string> };
  qm_obsidian: { args: { install: boolean; }; reply: ObsidianScreenReply };
  qm_ollama_pull: { args: { name: string; }; reply: null };
  qm_ollama_pull_status: { args: {}; reply: OllamaPullStatus | null };
  qm_pane_attach: { args: { name: string; cols: number; rows: number; }; reply: null };
  qm_photo_srcs: { args: { uuids: Array<string>; }; reply: { [key: string]: string } };
  qm_pick_file: { args: {}; reply: string | null };
  qm_pick_media_folder: { args: {}; reply: string | null };
  qm_questions: { args: {}; reply: QuestionsScreenReply };
  qm_reading: { args: {}; reply: ReadingReply };
  qm_set_media_folders: { args: { folders: Array<string>; }; reply: DoneReply };
  qm_shell: { args: {}; reply: LifeShellReply };
  qm_shell_words: { args: {}; reply: LifeShellWords };
  qm_story: { args: { now: string; }; reply: StoryListReply };
  qm_story_month: { args: { period: string; }; reply: StoryMonthReply };
  qm_story_save: { args: { period: string; body: string; }; reply: null };
  qm_trail_add: { args: { source: any; }; reply: TrailSaved };
  qm_trail_remove: { args: { id: string; }; reply: TrailRemoved };
  qm_trail_setup: { args: { kind: string; }; reply: OwnSessionReply };
  qm_trail_sync: { args: { id: string; }; reply: TrailSyncScheduled };
  qm_trail_toggle: { args: { id: string; enabled: boolean; }; reply: TrailToggled };
  qm_trails: { args: {}; reply: TrailsScreenReply };
  qm_vault_root: { args: {}; reply: string };
  qm_what_it_reads: { args: {}; reply: WhatItReadsReply };
  quit_app: { args: {}; reply: null };
  relative_age: { args: { secs: number; }; reply: RelativeAgeReply };
  review_images: { args: { path: string; srcs: Array<string>; }; reply: { [key: string]: string } };
  review_link: { args: { current: string; href: string; }; reply: string };
  review_media: { args: { path: string; text: string; }; reply: Array<ReviewMediaItem> };
  review_open_web: { args: { url: string; }; reply: null };
  review_render: { args: { path: string; }; reply: ReviewPage };
  review_steer: { args: { path: string; words: string; }; reply: null };
  round_permission_remove: { args: { card: string; }; reply: RoundPermissionRemoveAnswer };
  round_permissions: { args: { locale?: string | null; }; reply: RoundPermissionsReply };
  run_liveness: { args: { books: string; period: string; }; reply: RunLivenessReply };
  screen_daemon_action: { args: { action: string; }; reply: DaemonStateLine };
  screen_daemon_post: { args: { path: string; body?: any | null; }; reply: ProcessingPostAnswer };
  screen_daemon_state: { args: {}; reply: DaemonStateLine };
  screen_gpu: { args: {}; reply: GpuScreenAnswer };
  screen_processing: { args: {}; reply: ProcessingScreenReply };
  screen_put_back: { args: { path: string; }; reply: null };
  screen_reveal: { args: { path: string; }; reply: null };
  screen_timeline: { args: {}; reply: TimelineScreenReply };
  screen_timeline_rows: { args: { year?: number | null; types: Array<string>; onlyFailed: boolean; query: string; }; reply: TimelineRowsAnswer };
  screen_year_applies: { args: { target: string; title: string; }; reply: YearAppliesReply };
  screen_year_next: { args: { years: ArrayLike<number>; current?: number | null; }; reply: number | null };
  screen_years: { args: {}; reply: YearStripReply };
  send_back_question: { args: { slug: string; send: Array<string> | { reasons: Array<string>; comment?: string | null; quote?: string | null; to_team?: boolean }; locale?: string | null; attachments?: Array<string> | null; }; reply: SendBackAnswer };
  session_detach: { args: {}; reply: null };
  session_end: { args: { name: string; }; reply: null };
  session_open: { args: { program: string; args: Array<string>; cols: number; rows: number; workspace?: string | null; }; reply: string };
  session_resize: { args: { cols: number; rows: number; }; reply: null };
  session_send_line: { args: { line: string; }; reply: null };
  session_start: { args: {}; reply: string };
  session_terminal: { args: { name: string; }; reply: null };
  session_write: { args: { data: string; }; reply: null };
  sessions_overview: { args: { locale?: string | null; }; reply: SessionsOverviewReply };
  sessions_page: { args: {}; reply: SessionsPageReply };
  sessions_put_back: { args: { path: string; }; reply: null };
  sessions_screen: { args: {}; reply: RunningSessions };
  set_material_verdict: { args: { books: string; period: string; lineKey: string; status: string; }; reply: null };
  setup_screen: { args: { facts: any; locale?: string | null; }; reply: SetupScreenReply };
  shell_words: { args: { locale?: string | null; }; reply: ShellWordsReply };
  skill_seed_shape: { args: { id: string; }; reply: string };
  skill_seeds: { args: {}; reply: Array<SkillSeedEntry> };
  skip_setup_question: { args: {}; reply: FirstRunFacts };
  stage: { args: {}; reply: FirstRunFacts };
  start_close: { args: { period: string; books?: string | null; locale?: string | null; }; reply: string };
  start_daemon: { args: {}; reply: FirstRunFacts };
  start_first_work: { args: {}; reply: string };
  steer_period: { args: { books: string; period: string; text: string; status?: string | null; }; reply: SteerReply };
  step_alive: { args: { name: string; }; reply: boolean };
  step_end: { args: { name: string; }; reply: null };
  step_start: { args: { name: string; line: string; workspace?: string | null; }; reply: string };
  stepper: { args: { books: string; period: string; locale?: string | null; }; reply: StepperReply };
  studio_say: { args: { studio: string; words: string; map?: string | null; }; reply: StudiosMessageReply };
  submit_clip: { args: { bytes: ArrayLike<number>; mime: string; answersSetup?: boolean | null; }; reply: SubmittedClipReply };
  tw_bring_to_front: { args: {}; reply: null };
  tw_first_run_words: { args: {}; reply: TonewellFirstRunWords };
  tw_history: { args: { since?: string | null; from?: number | null; count?: number | null; }; reply: HistoryReply };
  tw_open_requests: { args: {}; reply: OpenRequestsReply };
  tw_row_action: { args: { action: string; path: string; language?: string | null; }; reply: null };
  tw_row_words: { args: {}; reply: HistoryWords };
  tw_shell: { args: {}; reply: TonewellShellReply };
  tw_stop_label: { args: { secs: number; }; reply: string };
  vault_choose_folder: { args: {}; reply: string | null };
  vault_copies: { args: {}; reply: Array<VaultCopyRow> };
  vault_take_copy: { args: { path: string; }; reply: null };
  verify_browser_progress: { args: { locale?: string | null; }; reply: BrowserProgressReply };
  verify_check: { args: { kind: string; locale?: string | null; }; reply: CheckVerdictReply };
  voice_model_prefetch: { args: {}; reply: string };
  voice_model_remove: { args: {}; reply: string };
  voice_model_stalled: { args: { samples: ArrayLike<number>; }; reply: VoiceStallReply };
  voice_model_status: { args: {}; reply: VoiceModelView };
  week_screen: { args: {}; reply: DaemonWeek | null };
  week_set_up: { args: {}; reply: null };
  window_close_keep_running: { args: { remember: boolean; }; reply: null };
}

// The commands whose rows mark them as reaching outside the application
// (the person's browser, mail, files or terminal, its end, the network):
// the page tests hold their calls.
type OutsideCommand = "account_send_code" | "account_verify" | "areas_open_app" | "daemon_banner_reveal_log" | "help_list_open_file" | "letter_mark_sent" | "letter_open_in_mail" | "letter_reveal_files" | "money_demo_open" | "open_document" | "problem_report_submit" | "provision_demo" | "qm_pick_file" | "qm_pick_media_folder" | "quit_app" | "review_open_web" | "screen_reveal" | "session_terminal" | "start_close" | "tw_bring_to_front" | "window_close_keep_running";

type VaultState = "absent" | "not_ours" | "unfinished" | "ready" | "gone" | "cannot_enter" | "read_only" | "other_account" | "name_not_utf8" | "out_of_space";

interface AcceptanceReply {
  copy?: any | null;
  decision?: string | null;
}

interface AccountScreenReply {
  can_sign_in?: boolean;
  email?: string | null;
  error?: string | null;
  favour?: string | null;
  language_offered?: boolean;
  signed_in?: boolean;
  words?: AccountWords;
}

interface AccountWords {
  closing_line?: string;
  code_label?: string;
  code_sent?: string;
  different_address?: string;
  email_invalid?: string;
  email_label?: string;
  email_me_code?: string;
  email_prompt?: string;
  favour_not_saved?: string;
  favour_title?: string;
  link_note?: string;
  sign_in?: string;
  sign_in_hint?: string;
  sign_out?: string;
  signed_in_as?: string | null;
  signed_out_heading?: string;
  title?: string;
}

interface AfterFinished {
  activity?: string;
  body?: string;
  button?: string;
  title?: string;
}

interface AfterFollowUp {
  ask?: string;
  body?: string;
  have_it?: string;
  title?: string;
}

interface AfterReply {
  empty_hint?: string;
  empty_line?: string;
  finished?: AfterFinished | null;
  follow_up?: AfterFollowUp | null;
  how_it_went?: string | null;
  lead?: string;
  sent_row?: string;
  thread?: Array<AfterThreadRow>;
  thread_heading?: string;
  thread_hidden?: number;
}

interface AfterThreadRow {
  attribution?: string;
  day?: string | null;
  line?: string;
  voice?: string;
}

interface AgentAccountCard {
  action?: string;
  engine?: string | null;
  failed?: string;
  heading?: string;
  hint?: string;
  line?: string | null;
  link_note?: string;
  run_line?: string;
  signed_in?: boolean | null;
  started?: string;
  step?: string;
}

interface AgentEngineReply {
  engine?: string;
  ok?: boolean;
}

interface AgentEnginesReply {
  choice?: string;
  chosen?: boolean | null;
  claude_signed_in?: boolean | null;
  codex_signed_in?: boolean | null;
  engine?: string | null;
}

interface AnswerOutcomeReply {
  card?: string;
  outcome?: string;
}

interface AnswerReply {
  card?: string;
  count?: number;
  outcome?: string;
}

interface AppleHealthExport {
  path?: string;
}

interface AreaCardReply {
  list?: string | null;
  note?: string | null;
  question?: string | null;
  slug?: string | null;
  suggested_actions?: Array<string>;
  suggested_answers?: Array<string>;
  tap_only?: boolean | null;
}

interface AreasScreenAnswer {
  getting_ready?: string | null;
  handed_to?: Array<any> | null;
  needs_you?: Array<any> | null;
  run_here?: Array<DaemonArea> | null;
  sets?: Array<DaemonAreaSet> | null;
  setting_up?: string | null;
  still_tabs?: Array<DaemonStillTab> | null;
  sub?: string | null;
  title?: string | null;
}

interface AreasScreenReply {
  getting_ready?: string | null;
  handed_to?: Array<any> | null;
  needs_you?: Array<any> | null;
  run_here?: Array<DaemonArea> | null;
  sets?: Array<DaemonAreaSet> | null;
  setting_up?: string | null;
  still_tabs?: Array<DaemonStillTab> | null;
  sub?: string | null;
  title?: string | null;
}

interface AskAbout {
  label?: string;
  prefix?: string;
  subject?: string;
}

interface AttachedFileReply {
  name?: string;
  path?: any;
}

interface BetRow {
  due?: boolean;
  file?: string;
  path?: string;
  slug?: string;
  title?: string;
  when?: string;
}

interface BetSector {
  bets?: Array<BetRow>;
  empty?: string | null;
  sector?: string;
  sector_title?: string;
  standing?: string | null;
  standing_label?: string | null;
}

interface BetsPanel {
  heading?: string;
  note?: string | null;
  rows?: Array<BetSector>;
}

interface BoardDue {
  do_not_contact?: string | null;
  due_text?: string;
  file?: string;
  next_step?: string;
  owner_key?: string;
  owner_label?: string;
  slugs?: Array<string>;
  title?: string;
}

interface BoardHeads {
  future?: string;
  now?: string;
  past?: string;
}

interface BoardHorizon {
  future?: Array<BoardDue>;
  horizon?: string;
  label?: string;
  past?: Array<BoardMove>;
  stuck?: Array<BoardStuck>;
}

interface BoardModes {
  by_date?: string;
  everyone?: string;
}

interface BoardMove {
  because?: string | null;
  inward?: boolean;
  line?: string;
  slug?: string;
}

interface BoardPanels {
  asks?: { [key: string]: string };
  by_date?: Array<BoardHorizon>;
  everyone?: Array<BoardPerson>;
  everyone_empty?: string | null;
  heads?: BoardHeads;
  modes?: BoardModes;
}

interface BoardPerson {
  ask_for_one?: string | null;
  from_deal?: string | null;
  last_touch?: string;
  name?: string;
  next_step?: string | null;
  overdue?: boolean;
  ring_name?: string;
  slug?: string;
  talk?: string | null;
  when?: string;
  when_text?: string;
}

interface BoardStuck {
  slug?: string;
  text?: string;
}

interface BookBanner {
  body?: string;
  title?: string;
}

interface BookCard {
  body?: string;
  hint?: string;
  run?: string;
  title?: string;
}

interface BookChapter {
  asker?: string;
  banner?: BookBanner | null;
  drafting?: boolean;
  inbox_title?: string;
  note_placeholder?: string;
}

interface BookChip {
  attach?: string;
  kill?: string;
  spawning?: string;
  waiting?: string;
}

interface BookFile {
  body?: string;
  path?: string;
  source_line?: string;
  stale?: boolean;
}

interface BookRound {
  label?: string;
  name?: string;
}

interface BookSection {
  cadence?: string;
  chapters?: boolean;
  file?: BookFile | null;
  key?: string;
  run_label?: string;
  running?: BookRound | null;
  title?: string;
}

interface BookYears {
  chapters_title?: string;
  needs_months?: string;
  title?: string;
  unwritten?: string;
  write?: string;
  write_again?: string;
  writing?: string;
}

interface BooksAttachment {
  filename?: string | null;
  number?: number;
  phrase?: string | null;
  waiting_for?: string | null;
}

interface BooksDoor {
  body?: string;
  button?: string;
  heading?: string;
  kind?: "card" | "quiet" | "none";
  label?: string;
}

interface BooksLedgerRow {
  amount?: string | null;
  date?: string | null;
  doc_path?: string | null;
  key?: string;
  origin?: string | null;
  state?: string;
  state_text?: string;
  vendor?: string | null;
}

interface BooksLine {
  amount?: number | null;
  currency?: string | null;
  date?: string | null;
  detail?: string | null;
  kind?: string;
  label?: string | null;
  line_key?: string;
  photo_uuid?: string | null;
  receipt_path?: string | null;
  sort_order?: number;
  source?: string | null;
  staged?: boolean;
  staged_as?: string | null;
  status?: string | null;
  vendor?: string | null;
  why?: string | null;
}

interface BooksScope {
  dot?: string | null;
  name?: string;
  slug?: string;
}

interface BooksScopesReply {
  active_name?: string | null;
  books_seen?: number;
  runs_seen?: number;
  scopes?: Array<BooksScope>;
  selected?: string;
  vault?: string;
}

interface BooksView {
  activity?: string;
  after?: AfterReply | null;
  attached_line?: string;
  attachments?: Array<BooksAttachment>;
  awaiting_index?: boolean;
  books?: string;
  books_name?: string;
  candidate_count?: number;
  delivery?: DeliveryReply | null;
  door?: BooksDoor | null;
  empty_books?: EmptyBooks | null;
  error?: string | null;
  excluded_count?: number;
  eyebrow?: string | null;
  greeting?: string;
  index_path?: string;
  letter_markdown?: string;
  letter_plain?: string;
  next_up?: NextUp | null;
  notes?: string | null;
  notes_heading?: string;
  period?: string;
  period_label?: string;
  phase?: string;
  prose?: LetterProse | null;
  ready_line?: string | null;
  ready_note?: string | null;
  recipient?: string;
  recipient_line?: string | null;
  recipient_word?: string;
  rows?: Array<BooksLine>;
  send?: SendBlock | null;
  sign_off?: string;
  stage?: "working" | "ready_to_send" | "sent" | "filed";
  staged_count?: number;
  status?: string;
  steer_placeholder?: string;
  subject?: string;
  updated_at?: string;
  window_title?: string;
}

interface BreadcrumbSource {
  account_id?: string;
  enabled?: boolean;
  id?: string;
  identity_id?: string;
  label?: string;
  last_imported_at?: string | null;
  source_type?: BreadcrumbSourceType;
}

interface BreadcrumbSourceType {
  account_name?: string;
  author_email?: string | null;
  browser?: string;
  channel?: string;
  channels?: Array<string>;
  exclude_patterns?: Array<string>;
  filter_chats?: Array<string>;
  filter_contacts?: Array<string>;
  path?: string;
  platform?: string;
  profile_path?: string | null;
  repo_name?: string;
  store_path?: string | null;
  token?: string;
  type?: "GitRepo" | "GitLogFile" | "BrowserHistory" | "IMessage" | "AppleHealthExport" | "SlackApi" | "Telegram" | "WhatsApp" | "ChatExportFile" | "Transactions";
}

interface BrowserHistory {
  browser?: string;
  exclude_patterns?: Array<string>;
  profile_path?: string | null;
}

interface BrowserProgressReply {
  args?: { [key: string]: string } | null;
  last_line?: string | null;
  running?: boolean | null;
  session?: string | null;
  stage?: string;
  stage_key?: string | null;
}

interface CardDraft {
  asked_by?: string | null;
  choices?: string | null;
  note?: string | null;
  question?: string;
  shown_sha256?: string | null;
  slug?: string;
  text?: string;
}

interface ChatExportFile {
  channel?: string;
  path?: string;
  platform?: string;
}

interface CheckBox {
  label?: string;
  on?: boolean;
}

interface CheckVerdictReply {
  account_email?: any | null;
  account_plan?: any | null;
  key?: any | null;
  message?: string;
  ok?: boolean;
  reached_daemon?: boolean | null;
  skipped?: boolean;
  text?: any | null;
}

interface Checklist {
  bar_hint?: string;
  bar_title?: string;
  by_part?: string;
  by_rhythm?: string;
  for_life?: string | null;
  for_work?: string | null;
  parts?: Array<ChecklistPart>;
  question?: string;
  question_sub?: string;
  rhythms?: Array<ChecklistRhythm>;
  things?: Array<ChecklistThing>;
  tick_all?: string;
  ticked?: Array<string> | null;
  untick_all?: string;
  work?: Array<Checklist>;
}

interface ChecklistPart {
  id?: string;
  title?: string;
}

interface ChecklistRhythm {
  id?: string;
  tag?: string;
  title?: string;
}

interface ChecklistThing {
  app?: string | null;
  detail?: string | null;
  id?: string;
  part?: string;
  rhythm?: string;
  ticked?: boolean;
  title?: string;
}

interface ChoiceChip {
  key?: string | null;
  label?: string;
  on?: boolean;
}

interface ClipTranscriptReply {
  audio_status?: string;
  progress_percent?: number | null;
  stage?: string | null;
  transcript?: string | null;
}

interface ClipWaitReply {
  action?: string;
  line?: string | null;
}

interface CloseNotice {
  body?: string;
  keep?: string;
  quit?: string;
  title?: string;
}

interface ClueSaved {
  ok?: boolean;
  path?: string;
}

interface ConsentBannerReply {
  copy?: ConsentCopy;
  detail?: string;
  read?: string;
  standing?: string | null;
  title?: string;
}

interface ConsentCopy {
  accept_label?: string;
  decline_answer?: string;
  decline_label?: string;
  opening?: string;
  points?: Array<string>;
  terms?: Array<ConsentTermsRun>;
  withhold_index?: number | null;
}

interface ConsentTermsRun {
  text?: string;
  url?: string | null;
}

interface DaemonArea {
  name?: string | null;
  slug?: string | null;
  waiting?: number | null;
  workstreams?: Array<DaemonWorkstream> | null;
}

interface DaemonAreaSet {
  name?: string | null;
  slug?: string | null;
  waiting?: number | null;
}

interface DaemonBanner {
  action?: string;
  detail?: string;
  level?: string;
  report?: boolean;
  reveal_log?: boolean;
  title?: string;
}

interface DaemonStateLine {
  label?: string;
  port?: number | null;
  state?: string;
}

interface DaemonStillTab {
  name?: string | null;
  tabs?: Array<string> | null;
}

interface DaemonWeek {
  set_up?: boolean | null;
  sub?: string | null;
  title?: string | null;
}

interface DaemonWorkstream {
  last?: string | null;
  name?: string | null;
  purpose?: string | null;
  title?: string | null;
  wake?: string | null;
  working?: boolean | null;
}

interface DeliveryCard {
  card?: any;
  sent_card?: any;
}

interface DeliveryDone {
  button?: string;
  line?: string;
}

interface DeliveryItem {
  card?: any;
  kind?: "letter" | "card";
  sent_card?: any;
  waiting?: string | null;
}

interface DeliveryLetter {
  waiting?: string | null;
}

interface DeliveryReply {
  delivered?: DeliveryDone | null;
  has_email?: boolean;
  items?: Array<DeliveryItem>;
  material?: boolean;
  record?: Array<any>;
}

interface DemoOfferReply {
  accept?: string;
  declinable?: boolean;
  decline?: string;
  prominent?: boolean;
  question?: string;
  reassurance?: string | null;
}

interface DemoProvisionReply {
  ok?: boolean;
  vault?: string | null;
  why?: string | null;
}

interface DoneReply {
  ok?: boolean;
}

interface DoorCard {
  body?: string;
  button?: string;
  heading?: string;
}

interface DoorQuiet {
  label?: string;
}

interface EmptyBooks {
  blurb?: string;
  heading?: string;
  offers_demo?: boolean;
  shape?: Array<string>;
  subheading?: string;
  verdict?: string;
}

interface EngineAlternative {
  backend?: string;
  blurb?: string;
  cost?: string | null;
  picked?: boolean;
  title?: string;
}

interface EngineChangeSheet {
  alternatives?: Array<EngineAlternative>;
  can_change?: boolean;
  confirm?: string;
  confirm_enabled?: boolean;
  current?: string;
  current_title?: string;
  floor?: string | null;
  reassurance?: string;
  row_action?: string;
}

interface EngineChangeVerdict {
  detail?: string;
  failure_body?: string;
  failure_title?: string;
  outcome?: string;
  previous?: string;
  put_back?: string;
  title?: string;
}

interface EngineGateReply {
  can_run?: boolean;
  install_command?: string | null;
  line?: string | null;
  needs_signin?: boolean;
}

interface EngineHealth {
  can_run?: boolean;
  line?: string | null;
  run_line?: string | null;
  status?: string;
  step?: string | null;
  title?: string | null;
}

interface EngineStepReply {
  claude_installed?: boolean | null;
  command?: string | null;
  done?: boolean;
  expect_silence?: string;
  kind?: string;
  lead?: string | null;
  line?: string | null;
  login_command?: string | null;
  may_skip?: boolean;
  still_missing?: string | null;
}

interface EraItem {
  date_end?: string;
  date_start?: string;
  meta?: string;
  name?: string;
  photo_count?: number;
  slug?: string;
  top_people?: Array<string>;
  top_places?: Array<string>;
  years?: string;
}

interface EraPickerCopy {
  body?: string;
  cancel?: string;
  empty_body?: string;
  empty_title?: string;
  go?: string;
  loading?: string;
  title?: string;
}

interface EraPickerReply {
  copy?: EraPickerCopy;
  eras?: Array<EraItem>;
}

interface EscapeHatch {
  lead?: string;
  link?: string;
}

interface EventPiece {
  body?: string;
  end?: string | null;
  path?: string;
  period?: string;
  photos?: Array<string>;
  start?: string | null;
  status?: string;
  title?: string;
}

interface FavourAskAnswer {
  asked?: boolean;
  error?: string | null;
  ok?: boolean;
  reason?: string;
}

interface Film {
  audience?: string;
  chat?: string | null;
  cost?: string;
  file?: string;
  id?: string;
  language?: string;
  made_with?: string;
  minutes?: number;
  note?: string;
  poster?: string | null;
  seconds?: number;
  style?: string;
  title?: string;
}

interface FilmSet {
  event?: string | null;
  films?: Array<Film>;
  kept?: { [key: string]: string };
  period?: string;
  title?: string;
}

interface FilmsSettingReply {
  body?: string;
  on?: boolean;
  title?: string;
}

interface FirstRunBrief {
  answerHint?: string;
  answerPlaceholder?: string;
  compact?: string | null;
  demoAction?: string | null;
  exampleLine?: string;
  explainer?: string;
  headline?: string;
  interruption?: string;
  question?: string;
  screenA?: FirstRunScreenA;
  words?: FirstRunWords;
}

interface FirstRunChrome {
  add_more?: string;
  clip_note?: string;
  example_lead?: string;
  listening?: string;
  listening_hint?: string;
  phone_link?: string;
  play?: string;
  record_again?: string;
  say_something_first?: string;
  stop?: string;
  talk?: string;
  talk_hint?: string;
  type_more?: string;
  type_placeholder?: string;
}

interface FirstRunFacts {
  agents_read_only?: boolean;
  app_name?: string;
  brand?: string;
  daemon_missing?: boolean;
  daemon_ok?: boolean;
  daemon_port?: number | null;
  first_run_done?: boolean;
  has_rail?: boolean;
  home?: string;
  locale?: string | null;
  notes?: number;
  sessions_wait?: boolean;
  setup_answer?: string | null;
  setup_answer_to_confirm?: string | null;
  setup_answered?: boolean;
  setup_asked?: boolean;
  setup_skipped?: boolean;
  setup_waits_on_recording?: boolean;
  space_free?: number | null;
  space_needed?: number | null;
  vault?: string;
  vault_exists?: boolean;
  vault_is_ours?: boolean;
  vault_made?: boolean;
  vault_moved_to?: string | null;
  vault_state?: VaultState;
  vault_window?: boolean;
  window_title?: string;
  work_cadence?: string | null;
}

interface FirstRunJourney {
  after?: string;
  steps?: Array<FirstRunStep>;
}

interface FirstRunScreenA {
  checklist?: string | null;
  chrome?: FirstRunChrome;
  demo_link?: string | null;
  journey?: FirstRunJourney;
  question_sub?: string | null;
  question_title?: string;
  responsibility?: string;
  skip_link?: string | null;
  start_from?: FirstRunStartFrom;
  takes_typed_answer?: boolean;
}

interface FirstRunStartFrom {
  detail?: string;
  title?: string;
}

interface FirstRunStep {
  detail?: string;
  phase?: string | null;
  time?: string | null;
  title?: string;
}

interface FirstRunWords {
  askLabel?: string;
  done?: string;
  exampleEyebrow?: string;
  exampleQuoted?: string;
  noForm?: string;
  oneMore?: string;
  placeholder?: string;
  restingPlaceholder?: string;
  settingUp?: string;
  starting?: string;
  submit?: string;
  submitHint?: string;
  submitHintDisabled?: string;
  win?: { [key: string]: string };
}

interface GeneralSettings {
  agent_harness?: string;
  auto_delete?: boolean;
  claude_backend?: string;
  models?: any;
  ollama_model?: string;
  ollama_port?: number;
  transcribe_audio?: boolean;
  vlm_model?: string;
  whisper_language?: string;
  whisper_model?: string;
}

interface GitLogFile {
  path?: string;
  repo_name?: string;
}

interface GitRepo {
  author_email?: string | null;
  path?: string;
}

interface GoingRow {
  files?: string | null;
  state?: string;
  tone?: string;
  what?: string | null;
}

interface GpuNotAsked {
  ok?: boolean;
  why?: string;
}

interface GpuScreenAnswer {
  current_name?: string | null;
  more?: string | null;
  ok?: boolean;
  queue_items?: Array<any> | null;
  queue_label?: string | null;
  recent?: Array<any> | null;
  why?: string;
}

interface GpuScreenReply {
  current_name?: string | null;
  more?: string | null;
  queue_items?: Array<any> | null;
  queue_label?: string | null;
  recent?: Array<any> | null;
}

interface GrantView {
  accept?: string | null;
  asked_at?: string;
  asked_by_app?: string | null;
  asked_for?: string | null;
  bill?: string | null;
  kind?: string;
  payload?: string | null;
  payload_cut?: boolean | null;
  payload_held?: boolean | null;
  payload_sha256?: string | null;
  round?: string | null;
  round_words?: string | null;
  rules?: Array<Array<RulePiece>> | null;
  terms?: string | null;
}

interface HelpList {
  ok?: boolean;
  path?: string | null;
}

interface HistoryDialog {
  body?: string;
  button?: string;
  title?: string;
}

interface HistoryMenuItem {
  action?: string;
  destructive?: boolean;
  divider_before?: boolean;
  label?: string;
  language?: string | null;
}

interface HistoryPill {
  label?: string;
  style?: string;
}

interface HistoryReply {
  not_ready?: string | null;
  ok?: boolean;
  rows?: Array<HistoryRow>;
}

interface HistoryRow {
  accepted?: boolean;
  body?: string | null;
  captured_at?: string | null;
  copyable?: string | null;
  duration?: string | null;
  error?: string | null;
  file_path?: string;
  inline_retry?: boolean;
  kind?: string;
  menu?: Array<HistoryMenuItem>;
  pending?: boolean;
  pill?: HistoryPill | null;
  source?: string | null;
  title?: string | null;
  transcript_only?: boolean;
}

interface HistoryWords {
  abort_help?: string;
  accepted?: string;
  audio_removed?: string;
  cancel?: string;
  copy_help?: string;
  delete?: HistoryDialog;
  delete_source?: HistoryDialog;
  language_menu?: string;
  pending?: string;
  retry?: string;
  retry_help?: string;
  retrying?: string;
  show_more?: string;
}

interface HomeAttention {
  label?: string;
  subtitle?: string;
}

interface HomeFromStudio {
  key?: string;
  line?: string;
  name?: string;
  slug?: string;
}

interface HomeHeadline {
  ask?: boolean;
  ask_words?: string;
  button?: string;
  title?: string;
}

interface HomeIdleLine {
  action?: string | null;
  action_label?: string | null;
  line?: string;
  name?: string;
  paused?: boolean;
  running?: boolean;
  slug?: string;
  studio?: string;
  when_unix?: number | null;
}

interface HomeKindCounts {
  photos?: number;
  time_entries?: number;
  total?: number;
  videos?: number;
  voice_memos?: number;
}

interface HomeMapIdle {
  action?: string | null;
  action_label?: string | null;
  line?: string;
  name?: string;
  paused?: boolean;
  running?: boolean;
  slug?: string;
  when_unix?: number | null;
}

interface HomeMapName {
  name?: string;
  slug?: string;
}

interface HomeProgress {
  moved_at?: number | null;
  now?: string | null;
  started_at?: number | null;
}

interface HomeRecent {
  day?: HomeKindCounts;
  latest_captured?: number | null;
  month?: HomeKindCounts;
  week?: HomeKindCounts;
}

interface HomeRound {
  messages?: Array<HomeRoundMessage>;
  no_transcript?: string;
  now?: string | null;
  session?: string;
  timing?: string | null;
  title?: string;
  transcript?: boolean;
}

interface HomeRoundMessage {
  kind?: string;
  line?: string;
}

interface HomeRoundPanel {
  last_messages?: string;
  nothing?: string;
  rounds?: Array<HomeRound>;
}

interface HomeStudioIdle {
  line?: string;
  name?: string;
  running?: boolean;
  studio?: string;
}

interface HomeStudioRow {
  cards?: number;
  key?: string;
  line?: string | null;
  name?: string;
  strategy?: boolean | null;
  title?: string;
}

interface HomeTile {
  hint?: string | null;
  value?: number;
}

interface HomeViewTab {
  key?: string;
  label?: string;
}

interface HomeWaiting {
  action?: string;
  body?: string;
  title?: string;
}

interface HomeYearCounts {
  photos?: number;
  time_entries?: number;
  total?: number;
  videos?: number;
  voice_memos?: number;
  year?: number;
}

interface IMessage {
  filter_contacts?: Array<string>;
}

interface IdentitiesView {
  active?: any;
  identities?: Array<IdentityItem>;
}

interface IdentityItem {
  demo?: boolean;
  id?: any;
  name?: string;
}

interface InPlayReply {
  count?: number;
  more?: string | null;
  rows?: Array<InPlayRow>;
}

interface InPlayRow {
  item_type?: string;
  name?: string;
  percent?: string | null;
  seconds?: string | null;
  stage?: string;
}

interface InboxCard {
  allocation_choices?: Array<string>;
  answer_placeholder?: string;
  asked_at?: string | null;
  asked_by?: string | null;
  grant?: GrantView | null;
  is_favour?: boolean;
  kind?: string | null;
  needs_machine?: boolean;
  note?: string | null;
  off_reasons?: Array<string>;
  payment_bank_confirms?: string | null;
  payment_checks?: Array<PaymentCheckRow> | null;
  period?: string | null;
  question?: string;
  review?: string | null;
  row_summary?: string;
  send_label?: string;
  shown_sha256?: string;
  slug?: string;
  suggested_actions?: Array<string>;
  suggested_answers?: Array<string>;
  tap_only?: boolean;
  tone?: string;
  triage_label?: string | null;
}

interface InboxLayoutReply {
  cards?: Array<string>;
  hidden?: number;
  rows?: Array<string>;
}

interface InboxList {
  cards?: Array<InboxCard>;
  count?: number;
  demo_note?: string | null;
  from?: number | null;
  longest_label?: string;
  remaining_work?: string | null;
  runs?: Array<[number, number]> | null;
  total?: number | null;
  version?: string | null;
}

interface IndexCountRow {
  kind?: string | null;
  label?: string;
  value?: number;
}

interface KnowledgeAnswer {
  copy?: KnowledgeCopy;
  empty?: KnowledgeEmpty | null;
  index?: string;
  rows?: Array<KnowledgeRow>;
  segment?: string;
  year_banner?: KnowledgeBanner | null;
}

interface KnowledgeBanner {
  body?: string;
  clear?: string;
  title?: string;
}

interface KnowledgeCopy {
  segments?: Array<KnowledgeSegment>;
  strongest_pairs?: string;
  title?: string;
}

interface KnowledgeDetailed {
  count?: string;
  detail?: string | null;
  name?: string;
  slug?: string;
}

interface KnowledgeDevice {
  count?: string;
  detail?: string | null;
  name?: string;
  owner?: string | null;
  slug?: string;
}

interface KnowledgeEmpty {
  body?: string;
  title?: string;
}

interface KnowledgeMissing {
  copy?: KnowledgeCopy;
  index?: string;
}

interface KnowledgePair {
  a?: string;
  b?: string;
  count?: string;
}

interface KnowledgePlain {
  count?: string;
  name?: string;
  slug?: string;
}

interface KnowledgeReply {
  copy?: KnowledgeCopy;
  empty?: KnowledgeEmpty | null;
  index?: string;
  rows?: Array<KnowledgeRow>;
  segment?: string;
  year_banner?: KnowledgeBanner | null;
}

interface KnowledgeRow {
  a?: string;
  b?: string;
  count?: string;
  detail?: string | null;
  name?: string;
  owner?: string | null;
  slug?: string;
}

interface KnowledgeSegment {
  key?: string;
  label?: string;
  prompt?: string;
}

interface LedgerReconciliation {
  accounted?: number;
  accounted_label?: string;
  lines?: number;
  lines_label?: string;
  total?: string;
  total_label?: string;
}

interface LedgerReply {
  empty?: boolean;
  every_line_label?: string;
  ledger_is_for_checking?: string;
  reconciliation?: LedgerReconciliation | null;
  rows?: Array<BooksLedgerRow>;
  title?: string;
  what_is_going?: WhatIsGoing;
}

interface LeftOutLine {
  date?: string | null;
  label?: string | null;
  line_key?: string;
  vendor?: string | null;
  why?: string | null;
}

interface LetterProse {
  after?: Array<string>;
  before?: Array<string>;
  greeting?: string;
  kind?: "skeleton" | "filling" | "written";
  paragraphs?: Array<string>;
  sign_off?: string;
}

interface LifeBookReply {
  bio_card?: BookCard;
  blurb?: string;
  chapter?: BookChapter;
  chip?: BookChip;
  eras_card?: BookCard;
  narrative_error?: string | null;
  sections?: Array<BookSection>;
  stale?: string;
  title?: string;
  write_chapter?: string;
  years?: BookYears;
}

interface LifeEvents {
  events?: Array<EventPiece>;
  period?: string;
}

interface LifeHomeAnswer {
  attention?: Array<HomeAttention>;
  heading?: string;
  index?: string;
  now?: number;
  recent?: HomeRecent;
  tiles?: Array<HomeTile>;
  year?: number | null;
  years?: Array<HomeYearCounts>;
}

interface LifeHomeCopy {
  all_time_hint?: string;
  attention_link?: string;
  attention_title?: string;
  blurb?: string;
  in_play_link?: string;
  in_play_title?: string;
  intro_blurb?: string;
  intro_title?: string;
  last_captured?: string;
  questions_empty?: string;
  questions_max_visible?: number;
  questions_title?: string;
  recent_title?: string;
  recent_windows?: Array<string>;
  show_all_years?: string;
  steps?: Array<string>;
  tiles?: Array<string>;
  title?: string;
  waiting_down?: HomeWaiting;
  waiting_up?: HomeWaiting;
}

interface LifeHomeMissing {
  index?: string;
}

interface LifeHomeReply {
  attention?: Array<HomeAttention>;
  heading?: string;
  index?: string;
  now?: number;
  recent?: HomeRecent;
  tiles?: Array<HomeTile>;
  year?: number | null;
  years?: Array<HomeYearCounts>;
}

interface LifeMapPerson {
  kind?: string;
  log?: Array<PartyLogLine>;
  months?: Array<string>;
  name?: string;
  ok?: boolean;
  ring?: string;
  sector?: string;
  slug?: string;
  who?: Array<WhoChoice>;
}

interface LifeMapReply {
  ok?: boolean;
  people?: number;
  screen?: any;
  svg?: string | null;
  views?: Array<LifeMapTab> | null;
  words?: { [key: string]: string };
}

interface LifeMapTab {
  key?: string;
  label?: string;
}

interface LifePiece {
  counts?: PieceCounts;
  end?: string;
  excerpt?: string | null;
  kind?: string;
  label?: string;
  path?: string | null;
  people?: Array<MonthPerson>;
  photos?: Array<string>;
  rel?: string | null;
  slug?: string;
  start?: string;
  status?: string;
  title?: string | null;
  written_at?: string | null;
}

interface LifePiecesView {
  children?: Array<LifePiece>;
  clouds?: { [key: string]: string };
  copies?: { [key: string]: Array<string> };
  parent?: string | null;
  piece?: LifePiece;
  story?: string;
  taken?: { [key: string]: PhotoTaken };
  trail?: Array<TrailStep>;
  working?: Array<[string, string]>;
}

interface LifeShellReply {
  app_name?: string;
  behind?: any;
  default?: string;
  foot?: Array<any>;
  items?: Array<ShellNavEntry>;
  off_rail?: Array<any>;
  what_it_reads?: string;
}

interface LifeShellWords {
  account_title?: string;
  piece_talk_placeholder?: string;
  piece_talk_sent?: string;
  story_talk_placeholder?: string;
  story_talk_sent?: string;
  what_it_reads?: string;
  what_it_reads_body?: string;
  what_it_reads_open?: string;
}

interface LifeYearReply {
  edited?: boolean;
  path?: string;
  period?: string;
  text?: string;
  title?: string | null;
}

interface LifeYearsReply {
  years?: Array<YearItem>;
}

interface LifelinesPanels {
  show_people?: CheckBox;
}

interface ListenCurrentReply {
  folder?: string;
  id?: any;
  max_secs?: any;
  prompt?: any;
  waiting?: number;
}

interface ListenWordsReply {
  cancel?: string;
  default_prompt?: string;
  done?: string;
  from?: string | null;
  mic_failed?: string;
  more_waiting?: string | null;
  privacy?: string;
  send_failed?: string;
  sending?: string;
  shortcut?: string;
  title?: string;
}

interface LocaleChoiceReply {
  stored?: string;
  tag?: string;
}

interface LocaleStepReply {
  asks?: boolean;
  body?: string;
  continue?: string;
  country_label?: string;
  language?: string;
  language_label?: string;
  languages?: Array<string>;
  localised?: boolean;
  markets?: Array<string>;
  region?: string | null;
  tag?: string;
  title?: string;
}

interface MadeWorkspace {
}

interface MapActionReply {
  archived?: Array<MapEntry> | null;
  error?: string | null;
  map?: any | null;
  maps?: Array<MapEntry> | null;
  ok?: boolean;
  paused?: boolean | null;
  round?: any | null;
  states?: any | null;
  stopped?: Array<string> | null;
}

interface MapEntry {
  name?: string;
  slug?: string;
}

interface MapHomeReply {
  activity?: string;
  asked_at?: number | null;
  from_studios?: Array<HomeFromStudio>;
  headline?: HomeHeadline | null;
  home_view?: string;
  idle?: Array<HomeIdleLine>;
  idle_heading?: string;
  map?: string | null;
  map_names?: Array<HomeMapName>;
  maps?: Array<string>;
  name?: string | null;
  page_line?: string | null;
  page_when_unix?: number | null;
  pause_help?: string;
  pause_label?: string;
  paused?: string | null;
  paused_map?: boolean;
  paused_note?: string;
  placeholder?: string | null;
  progress?: HomeProgress | null;
  progress_heading?: string;
  progress_rounds?: HomeRoundPanel | null;
  quiet_since?: string | null;
  resume_label?: string;
  running?: boolean | null;
  shows_reply?: boolean;
  starting_label?: string;
  studios?: Array<HomeStudioRow>;
  to_placeholder?: string;
  to_sent?: string;
  to_speak?: string;
  update_ask?: string;
  update_button?: string;
  views?: Array<HomeViewTab> | null;
}

interface MapPanels {
  asks?: { [key: string]: string };
  by_date?: Array<BoardHorizon>;
  controls?: RadarControls;
  everyone?: Array<BoardPerson>;
  everyone_empty?: string | null;
  footer?: string;
  heads?: BoardHeads;
  hint?: string;
  inspector?: RadarInspector;
  kinds?: Array<ChoiceChip>;
  legend?: string;
  modes?: BoardModes;
  problems?: RadarProblems | null;
  sector_buttons?: Array<SectorButton>;
  sectors?: Array<ChoiceChip>;
  show_archived?: CheckBox;
  show_people?: CheckBox;
  side?: RadarSide;
  stages?: Array<StageReply>;
}

interface MapPartyAnswer {
  ask?: AskAbout;
  back?: string;
  eyebrow?: string;
  facts?: Array<PartyFact>;
  log?: Array<PartyLogRow> | null;
  log_title?: string;
  name?: string;
  nothing_logged?: string;
  path?: Array<PartyPathStep>;
  slug?: string;
}

interface MapPartyReply {
  ask?: AskAbout;
  back?: string;
  eyebrow?: string;
  facts?: Array<PartyFact>;
  log?: Array<PartyLogRow> | null;
  log_title?: string;
  name?: string;
  nothing_logged?: string;
  path?: Array<PartyPathStep>;
  slug?: string;
}

interface MapViewAnswer {
  bets?: BetsPanel | null;
  panels?: MapPanels | null;
  svg?: string | null;
}

interface MapViewNoMaps {
  svg?: string | null;
}

interface MapViewReply {
  bets?: BetsPanel | null;
  panels?: MapPanels | null;
  svg?: string | null;
}

interface MaterialReviewReply {
  dropped_open?: boolean;
  error?: string | null;
  excluded?: Array<LeftOutLine>;
  headline?: string;
  progress_line?: string;
  shows_explainer?: boolean;
  summary_line?: string | null;
  tiles?: Array<ReviewTile>;
}

interface MediaFolder {
  chosen?: boolean;
  offered?: boolean;
  path?: string;
}

interface MediaFoldersReply {
  add?: string;
  body?: string;
  chosen_by_person?: boolean;
  folders?: Array<MediaFolder>;
  ok?: boolean;
  title?: string;
}

interface MicrophoneReport {
  app_consent?: string | null;
  app_consent_key?: string | null;
  capture_endpoints?: number | null;
  gate?: string;
  message?: string;
  notes?: Array<string>;
  policy?: string | null;
  system_consent?: string | null;
  worth_retrying?: boolean;
}

interface MinuteItem {
  cloud?: string | null;
  kind?: string;
  place?: string | null;
  slug?: string;
  text?: string | null;
  uuid?: string | null;
  when?: string;
}

interface MoneyAccount {
  account?: string;
  change?: string | null;
  funds?: Array<MoneyFund>;
  value?: string;
}

interface MoneyAskKept {
  kept?: boolean;
  why?: string;
}

interface MoneyAxisLink {
  name?: string;
  slug?: string;
}

interface MoneyBillReply {
  body?: string;
  caption?: string;
  payee?: string;
}

interface MoneyBillRowView {
  amount?: string;
  due?: string;
  file?: string | null;
  from?: string;
  name?: string;
  status?: string;
  warning?: string | null;
}

interface MoneyBillSection {
  bills?: Array<MoneyBillRowView>;
  slug?: string;
  title?: string;
}

interface MoneyBillsFolder {
  bill_texts?: { [key: string]: string };
  bills?: string;
  costs?: { [key: string]: string };
  debts?: string;
  holdings?: string;
  holdings_dates?: Array<string>;
  research?: { [key: string]: string };
}

interface MoneyCatchUpCard {
  release?: string;
  reports_only?: boolean;
  sentence?: string;
}

interface MoneyChart {
  currency?: string;
  groups?: Array<string>;
  ledger?: MoneyLedgerWorth | null;
  monthWords?: { [key: string]: string };
  months?: { [key: string]: MoneyChartMonth };
}

interface MoneyChartKinds {
  committed?: number;
  everyday?: number;
  one_off?: number;
}

interface MoneyChartMonth {
  certainty?: { [key: string]: number };
  groups?: { [key: string]: number };
  kinds?: MoneyChartKinds;
}

interface MoneyCostLine {
  estimate?: boolean;
  fees?: string;
  holding?: string;
}

interface MoneyCosts {
  estimate?: string | null;
  lines?: Array<MoneyCostLine>;
  statement?: string | null;
  title?: string;
}

interface MoneyDebt {
  balance?: string;
  detail?: string;
  loan?: string;
  verb?: MoneyResearchAsk | null;
}

interface MoneyDemoBanner {
  fixture_note?: string | null;
  title?: string;
}

interface MoneyDemoOffer {
  accept?: string;
  declinable?: boolean;
  decline?: string;
  fetching?: string;
  prominent?: boolean;
  question?: string;
  reassurance?: string | null;
}

interface MoneyFund {
  name?: string;
  value?: string;
  verb?: Array<MoneyResearchAsk>;
}

interface MoneyGroupView {
  in_report?: string | null;
  label?: string;
  plus?: Array<string>;
  rows?: Array<MoneyRowView>;
  rows_word?: string;
  total?: string;
  unnamed?: boolean;
}

interface MoneyHoldings {
  accounts?: Array<MoneyAccount>;
  across?: Array<MoneyResearchAsk>;
  asked_word?: string;
  costs?: MoneyCosts | null;
  debts?: Array<MoneyDebt>;
  home_line?: string;
  pensions?: Array<MoneyPension>;
  read?: string;
  research?: Array<MoneyResearchAnswer>;
  total?: string;
}

interface MoneyHomeReply {
  accepted?: boolean;
  activity?: string;
  also?: Array<MoneyJointView>;
  asks_done?: Array<string>;
  axes?: Array<MoneyAxisLink>;
  axis?: string;
  bill_sections?: Array<MoneyBillSection>;
  bills_folder?: MoneyBillsFolder;
  button?: string;
  catch_up?: MoneyCatchUpCard | null;
  catch_up_put_off?: boolean;
  chart_context?: MoneyChart | null;
  coverage?: Array<string>;
  demo?: MoneyDemoBanner | null;
  details_title?: string;
  details_title_tpl?: string;
  due_soon?: Array<MoneyBillRowView>;
  every_line?: string;
  first_day?: boolean;
  groups?: Array<MoneyGroupView>;
  has_rows?: boolean;
  holdings?: MoneyHoldings | null;
  ids?: Array<MoneyRowId>;
  is_joint?: boolean;
  items?: Array<string>;
  ledger_unreadable?: boolean;
  live_group?: string | null;
  live_row?: string | null;
  named_line?: string | null;
  number_style?: MoneyNumberStyle;
  reachable?: boolean;
  read?: Array<MoneySourceRead>;
  recurring?: Array<MoneyRecurring>;
  report?: MoneyReportView | null;
  rows_period?: string | null;
  running?: boolean;
  said?: string | null;
  shelf?: Array<MoneyShelfYear>;
  show?: string | null;
  shown_words?: string | null;
  spoken_for?: string | null;
  starting?: boolean;
  together_tpl?: string;
  total?: string | null;
  unnamed?: Array<MoneyUnnamedView>;
  unnamed_card?: string | null;
  views?: Array<MoneyViewLink>;
}

interface MoneyItemReply {
  body?: string;
  vendor?: string | null;
}

interface MoneyJointView {
  period?: string;
  slug?: string;
  words?: string;
}

interface MoneyLedgerWorth {
  kept?: number;
  not_looked?: number;
  on_it?: number;
  saved?: number;
}

interface MoneyLineRow {
  amount?: string;
  line?: string;
  source?: string;
}

interface MoneyNumberStyle {
  decimal?: string;
  group?: string;
  symbolAfter?: boolean;
  symbolSpaced?: boolean;
}

interface MoneyPension {
  line?: string;
  name?: string;
}

interface MoneyRecurring {
  amount?: string;
  commitment?: string;
  decision?: string;
  item?: string | null;
  last_seen?: string | null;
  verified?: boolean;
}

interface MoneyReportDoors {
  header?: Array<string>;
  rows?: Array<Array<string>>;
  text_columns?: Array<boolean>;
}

interface MoneyReportSection {
  after?: string | null;
  before?: string;
  doors?: MoneyReportDoors | null;
  heading?: string;
}

interface MoneyReportView {
  sections?: Array<MoneyReportSection>;
  title?: string | null;
}

interface MoneyResearchAnswer {
  asked?: string;
  body?: string;
  disclaimer?: string;
  source?: string;
}

interface MoneyResearchAsk {
  account?: string | null;
  holding?: string | null;
  isin?: string | null;
  key?: string;
  kind?: string;
  label?: string;
}

interface MoneyRowId {
  id?: string;
  unnamed?: boolean;
}

interface MoneyRowLines {
  rows?: Array<MoneyLineRow> | null;
  text?: string | null;
}

interface MoneyRowVerb {
  placeholder?: string;
  takes_words?: boolean;
  word?: string;
}

interface MoneyRowView {
  account?: string;
  amount?: string;
  bank_text?: string;
  certainty?: string;
  day?: string;
  evidence?: string | null;
  id?: string;
  lines?: MoneyRowLines | null;
  name?: string;
  named_at?: string | null;
  named_at_key?: string;
  status?: any | null;
  unresolved?: boolean;
  verbs?: Array<MoneyRowVerb>;
  you_said?: string | null;
}

interface MoneySelectedReply {
  selected?: string;
}

interface MoneySetScope {
  name?: string;
  recipient?: string | null;
  slug?: string;
}

interface MoneySetsReply {
  across?: string | null;
  add?: string;
  add_verb?: string;
  needs_you?: Array<string>;
  noun?: string;
  scopes?: Array<MoneySetScope>;
  selected?: string;
}

interface MoneyShelfItem {
  slug?: string;
  words?: string;
}

interface MoneyShelfYear {
  items?: Array<MoneyShelfItem>;
  year?: string | null;
  year_written?: boolean;
}

interface MoneySourceRead {
  count?: string;
  source?: string;
  window?: string;
}

interface MoneySpokenFor {
  builtin?: string;
  months?: Array<string>;
}

interface MoneyUnnamedView {
  after?: Array<MoneyRowView>;
  before?: Array<MoneyRowView>;
  month?: string;
  month_words?: string;
  row?: MoneyRowView;
}

interface MoneyViewLink {
  slug?: string;
  title?: string;
}

interface MoneyViewReply {
  body?: string;
  title?: string | null;
}

interface MonthPerson {
  child?: boolean;
  name?: string;
  role?: string | null;
  slug?: string | null;
}

interface MovedHeading {
  tail?: string;
  title?: string;
}

interface MovedOutRow {
  at?: string;
  can_put_back?: boolean;
  line?: string;
  moved_to?: string;
  path?: string;
  round?: string;
  session?: string;
}

interface NetworkPanels {
  hint?: string;
  legend?: string;
  show_archived?: CheckBox;
  show_people?: CheckBox;
}

interface NextUp {
  button?: string;
  heading?: string;
  line?: string;
  period?: string;
}

interface NotesProblemPart {
  kind?: string;
  path?: string;
  text?: string;
}

interface ObsidianInstallReply {
  bundled_version?: string | null;
  error?: string | null;
  freshly_installed?: boolean | null;
  message?: string | null;
  ok?: boolean;
  plugin_dir?: string | null;
  preserved_user_settings?: boolean | null;
}

interface ObsidianScreenReply {
  bundled_version?: any;
  installed?: boolean | null;
  installed_version?: any;
  plugin_dir?: string | null;
  result?: ObsidianInstallReply | null;
  update_available?: boolean;
}

interface OllamaPullStatus {
  done?: boolean;
  error?: string | null;
  name?: string;
  running?: boolean;
  statuses?: Array<any>;
}

interface OnThisDayView {
  clouds?: { [key: string]: string };
  date?: string;
  day?: Array<OnThisDayYear>;
  minute?: Array<MinuteItem>;
  slots?: { [key: string]: Array<MinuteItem> } | null;
  time?: string;
}

interface OnThisDayYear {
  counts?: PieceCounts;
  label?: string;
  month_title?: string | null;
  photos?: Array<string>;
  slug?: string;
  year?: number;
}

interface OpenCount {
  count?: number;
}

interface OpenRequestRow {
  at?: any;
  file?: any;
  id?: any;
}

interface OpenRequestsReply {
  requests?: Array<OpenRequestRow>;
}

interface OpenSector {
  label?: string;
  sector?: string;
}

interface OpeningPeriod {
  established?: boolean;
  period?: string;
}

interface OverviewRow {
  activity?: string | null;
  badge_key?: string | null;
  detail?: string;
  ended_at?: string | null;
  kind?: string;
  name?: string;
  spawned_at?: number | null;
  state?: string;
  title?: string;
  why?: string | null;
}

interface OwnMoveEntry {
  can_put_back?: boolean;
  line?: string;
  moved_to?: string;
  path?: string;
}

interface OwnSessionMoves {
  entries?: Array<OwnMoveEntry> | null;
  hint?: string;
  lines?: Array<string>;
  title?: string;
}

interface OwnSessionReply {
  ok?: boolean;
  session?: string;
}

interface PageDrafts {
  answers?: Array<CardDraft>;
  books?: string;
  first?: string;
  money?: string;
  page?: string | null;
  took?: Array<string> | null;
}

interface PageFilm {
  audience?: string;
  chat?: string | null;
  chat_path?: string | null;
  cost?: string;
  file?: string;
  file_abs?: string;
  file_path?: string;
  id?: string;
  kept?: boolean;
  language?: string;
  made_with?: string;
  media_token?: string | null;
  minutes?: number;
  note?: string;
  poster?: string | null;
  poster_abs?: string | null;
  poster_data?: string | null;
  poster_path?: string | null;
  poster_src?: string | null;
  seconds?: number;
  src?: string;
  style?: string;
  title?: string;
}

interface PageFilmSet {
  event?: string | null;
  films?: Array<PageFilm>;
  period?: string;
  set?: string;
  studio?: string;
  title?: string;
}

interface PageFilms {
  making?: boolean;
  on?: boolean;
  period?: string;
  sets?: Array<PageFilmSet>;
}

interface PaneLinkReply {
  latest?: string;
  sign_in?: string | null;
}

interface PaneLinks {
  latest?: string;
  sign_in?: string | null;
}

interface PartyFact {
  label?: string;
  value?: string;
}

interface PartyLogLine {
  date?: string;
  event?: string;
  what?: string;
}

interface PartyLogRow {
  date?: string;
  event?: string;
  source?: string;
  text?: string;
}

interface PartyPathStep {
  here?: boolean;
  name?: string;
  passed?: boolean;
}

interface PaymentCheckRow {
  mark?: string;
  text?: string;
}

interface PeriodRailReply {
  every_line?: RailEveryLine;
  not_finished_today?: RailLater;
  shows_rail?: boolean;
  tallies?: Array<RailTally>;
  title?: string;
}

interface PhotoTaken {
  at?: number;
  name?: string | null;
}

interface PieceCounts {
  memos?: number;
  photos?: number;
}

interface PieceRow {
  detail?: string;
  label?: string;
  slug?: string | null;
}

interface PieceTrail {
  count?: number;
  key?: string;
  label?: string;
  used?: number | null;
}

interface PiecesBackView {
  based_on?: boolean;
  not_connected?: Array<string>;
  questions?: Array<QuestionLine>;
  rows?: Array<PieceRow>;
  rows_title?: string;
  since?: Array<SinceLine>;
  slug?: string;
  trails?: Array<PieceTrail>;
  working?: Array<[string, string]>;
  written_at?: string | null;
}

interface ProcessingAction {
  body?: string;
  button?: string;
  path?: string;
  title?: string;
}

interface ProcessingCopy {
  blurb?: string;
  connected?: string;
  failed_title?: string;
  gpu_not_running?: string;
  gpu_title?: string;
  maintenance?: Array<ProcessingAction>;
  maintenance_title?: string;
  moved_blurb?: string;
  moved_title?: string;
  no_failed?: string;
  now_processing?: string;
  offline?: string;
  pending_title?: string;
  process?: string;
  recently?: string;
  retry?: string;
  retry_all_row?: string;
  retrying?: string;
  review_blurb?: string;
  review_empty?: string;
  review_max?: number;
  review_title?: string;
  this_session?: string;
  title?: string;
  up_next?: string;
}

interface ProcessingDaemonPart {
  can_stop?: boolean;
  mode_line?: string;
  online?: boolean;
}

interface ProcessingPostAnswer {
  message?: string;
}

interface ProcessingScreenReply {
  copy?: ProcessingCopy;
  daemon?: ProcessingDaemonPart;
  failed?: Array<IndexCountRow> | null;
  failed_total?: number | null;
  history_paused?: string | null;
  index?: string;
  moved?: Array<MovedOutRow>;
  notes_problem?: NotesProblemPart | null;
  pending?: Array<IndexCountRow> | null;
  recordings_waiting?: number | null;
  retry_all?: any | null;
}

interface ProseFilling {
  after?: Array<string>;
  before?: Array<string>;
}

interface ProseSkeleton {
  greeting?: string;
  sign_off?: string;
}

interface ProseWritten {
  paragraphs?: Array<string>;
}

interface QuestionCard {
  answer?: string | null;
  asked_at?: string | null;
  asked_by?: string | null;
  books?: string | null;
  chores?: boolean;
  copy?: boolean;
  kind?: string | null;
  note?: string | null;
  period?: string | null;
  question?: string;
  review?: string | null;
  slug?: string;
  status?: string;
  studio?: string | null;
  suggested_actions?: Array<string>;
}

interface QuestionLine {
  question?: string;
  slug?: string;
  status?: string;
}

interface QuestionsScreenCard {
  answer_placeholder?: string;
  asked_at?: string | null;
  asked_by?: string | null;
  kind?: string | null;
  note?: string | null;
  off_reasons?: Array<string>;
  period?: string | null;
  question?: string;
  review?: string | null;
  send_label?: string;
  slug?: string;
  suggested_actions?: Array<string>;
  suggested_answers?: Array<string>;
  triage_label?: string | null;
  unplaced?: boolean;
}

interface QuestionsScreenReply {
  cards?: Array<QuestionsScreenCard>;
  count?: number;
}

interface RadarControls {
  inner?: CheckBox;
  kinds?: Array<ChoiceChip>;
  who_pays?: CheckBox;
}

interface RadarInspector {
  ask?: AskAbout | null;
  detail?: string | null;
  kind?: string;
  open_sector?: OpenSector | null;
  title?: string;
}

interface RadarMove {
  because?: string | null;
  change?: string;
  cite?: string | null;
  initials?: string;
  inward?: boolean;
  name?: string;
  slug?: string;
}

interface RadarPanels {
  controls?: RadarControls;
  inspector?: RadarInspector;
  problems?: RadarProblems | null;
  sector_buttons?: Array<SectorButton>;
  side?: RadarSide;
}

interface RadarProblems {
  lines?: Array<string>;
  title?: string;
  toggle?: string;
}

interface RadarSide {
  flow?: any;
  moved?: MovedHeading;
  moves?: Array<RadarMove>;
  nobody_moved?: string | null;
  sources?: any;
}

interface RailEveryLine {
  action?: string;
  line?: string | null;
  title?: string;
}

interface RailLater {
  body?: string;
  stage_allows?: boolean;
  title?: string;
}

interface RailTally {
  count?: number;
  label?: string;
}

interface ReadSource {
  first?: number | null;
  last?: number | null;
  name?: string;
  photos?: number;
  photos_described?: number;
  videos?: number;
  voice_memos?: number;
  voice_memos_transcribed?: number;
}

interface ReadingReply {
  parts?: Array<string>;
  title?: string | null;
}

interface RelativeAgeReply {
  n?: number;
  unit?: string;
}

interface RemoveNotOk {
  ok?: boolean;
}

interface ReportLineReply {
  context?: string;
  lead?: string;
  link?: string;
  trailer?: string | null;
}

interface ReportPreviewItem {
  detail?: string | null;
  what?: string;
}

interface ReportPreviewReply {
  heading?: string;
  items?: Array<ReportPreviewItem>;
  no_screenshot?: string;
  text?: string;
}

interface ReportScreenshotReply {
  jpeg_base64?: string | null;
  line?: string | null;
  note?: string;
  state?: string;
}

interface ReportSentReply {
  message?: string;
}

interface ReportSheetReply {
  context?: string;
  note?: string;
  offers_diagnosis?: boolean;
  offers_mic?: boolean;
}

interface RetryMessage {
  message?: string;
}

interface ReviewMediaItem {
  audio?: boolean;
  poster?: string | null;
  src?: string;
  token?: string;
}

interface ReviewPage {
  kind?: string;
  stamp?: number;
  steer?: boolean;
  text?: string;
}

interface ReviewTile {
  agents_own_words?: boolean;
  amount?: number | null;
  currency?: string | null;
  date?: string | null;
  label?: string | null;
  line_key?: string;
  origin?: string;
  vendor?: string | null;
  verdict?: string | null;
}

interface RoundPermissionRemoveAnswer {
  ok?: boolean;
  removed?: boolean;
}

interface RoundPermissionRemoveReply {
  ok?: boolean;
  removed?: boolean;
}

interface RoundPermissionsReply {
  allowed?: Array<any>;
  ok?: boolean;
  words?: { [key: string]: string };
}

interface RoundsBlocked {
  fix?: string;
  folder?: string;
  title?: string;
}

interface RulePiece {
  mixed?: boolean;
  text?: string;
}

interface RunLivenessReply {
  line?: string;
  sessions_known?: boolean;
  stopped?: boolean;
  working?: boolean;
}

interface RunningRow {
  activity?: string | null;
  badge_key?: string | null;
  detail?: string;
  ended_at?: string | null;
  name?: string;
  spawned_at?: number | null;
  state?: string;
  title?: string;
  why?: string | null;
}

interface RunningSessions {
  empty?: string;
  now?: number | null;
  ok?: boolean;
  rows?: Array<RunningRow> | null;
}

interface SectorButton {
  sector?: string;
  sub?: string;
  title?: string;
  unknown?: boolean;
  value?: string;
}

interface SendBackAnswer {
  outcome?: string;
  receipt?: string;
  team_failure?: string | null;
}

interface SendBlock {
  by_hand_lead?: string;
  by_hand_title?: string;
  confirm_label?: string;
  heading?: string;
  mail_button?: string;
  mail_note?: string;
  send_for_me_button?: string;
  send_for_me_note?: string;
  send_for_me_request?: string;
  sent_label?: string;
  sent_note?: string;
  sent_pending_label?: string;
  set_up_badge?: string;
  set_up_body?: string;
  set_up_button?: string;
  set_up_request?: string;
  set_up_title?: string;
  steps?: Array<SendStep>;
  whereabouts?: WhereaboutsReply;
  whereabouts_line?: string;
}

interface SendStep {
  act?: string;
  body?: string;
  buttons?: Array<string>;
  title?: string;
}

interface SessionWordKeys {
  favour_none_body?: string;
  favour_none_title?: string;
  folder?: string;
  heading?: string;
  holdings?: string;
  mcp_ready?: string;
  nothing_body?: string;
  open_folder_body?: string;
  start_body?: string;
  subtitle?: string;
}

interface SessionsOverviewReply {
  blocked?: RoundsBlocked | null;
  empty?: string;
  engine?: EngineHealth;
  memory_ended?: OwnSessionMoves | null;
  moved?: OwnSessionMoves | null;
  now?: number | null;
  ok?: boolean;
  rows?: Array<OverviewRow>;
  stopped?: Array<StalledRunRow>;
  what?: string;
}

interface SessionsPageReply {
  agent_harness?: string;
  backend?: string | null;
  last_close?: string | null;
  mcp?: string | null;
  mcp_path?: string;
  plugin?: Array<string> | null;
  vault?: string;
}

interface SettledGate {
  detail?: string | null;
  gate?: string;
  title?: string;
}

interface SetupAnswer {
  fraction?: number | null;
  heading?: string;
  length?: string | null;
  note?: string | null;
  phone?: boolean;
  playback?: boolean;
  quoted?: string | null;
  re_ask?: boolean;
}

interface SetupCheckRow {
  kind?: string;
  label?: string;
  note?: string | null;
  ok?: boolean | null;
  phrase?: string | null;
  running?: boolean;
  skipped?: boolean;
}

interface SetupGateRow {
  active?: boolean;
  card?: boolean;
  gate?: string;
  open?: boolean;
  phrase?: string;
  title?: string;
}

interface SetupHandover {
  caveat?: string | null;
  enabled?: boolean;
  label?: string;
  note?: string;
}

interface SetupHeading {
  sub?: string;
  title?: string;
}

interface SetupRow {
  active?: boolean;
  card?: boolean;
  gate?: string;
  gates?: Array<SettledGate>;
  kind?: "settled" | "gate";
  open?: boolean;
  phrase?: string;
  text?: string;
  title?: string;
}

interface SetupScreenReply {
  answer?: SetupAnswer | null;
  browser?: string;
  checks?: Array<SetupCheckRow>;
  engine_stalled?: boolean;
  escape_hatch?: EscapeHatch;
  handover?: SetupHandover;
  heading?: SetupHeading;
  next_phase?: string;
  remedy?: string;
  report?: ReportLineReply;
  rows?: Array<SetupRow>;
  words?: { [key: string]: string };
}

interface SetupSettledRow {
  gates?: Array<SettledGate>;
  text?: string;
}

interface ShellNavEntry {
  target?: string;
  title?: string;
}

interface ShellWordsReply {
  _app?: string;
  _dir?: string;
  _groups?: { [key: string]: { [key: string]: string } };
  _language?: string;
  _locale?: string;
  _session_keys?: SessionWordKeys;
  "a._max_bytes"?: number;
}

interface SignOutReply {
  error?: string | null;
  ok?: boolean;
  signed_out?: boolean | null;
}

interface SinceLine {
  touches?: string | null;
  what?: string;
}

interface SkillSeedEntry {
  description?: string;
  id?: string;
  installed?: boolean;
  sort_order?: number;
  title?: string;
}

interface SlackApi {
  channels?: Array<string>;
  token?: string;
}

interface StageCountReply {
  n?: number | null;
  state?: string;
}

interface StageReply {
  bar?: number;
  count?: StageCountReply;
  count_label?: string;
  events?: Array<string>;
  hint?: string | null;
  more_not_named?: number | null;
  more_not_named_text?: string | null;
  moved_in?: number;
  moved_in_text?: string | null;
  name?: string;
  not_counted?: Array<string>;
  not_counted_text?: string | null;
  ring?: number;
  rows?: Array<StageRow>;
}

interface StageRow {
  late?: boolean;
  name?: string;
  needs_you?: boolean;
  next?: string | null;
  slug?: string;
  sub?: string;
  tags?: Array<StageTag>;
  talk?: boolean | null;
}

interface StageTag {
  help?: string | null;
  key?: string;
  label?: string;
}

interface StagesPanels {
  footer?: string;
  kinds?: Array<ChoiceChip>;
  sectors?: Array<ChoiceChip>;
  stages?: Array<StageReply>;
}

interface StalledRunRow {
  attempts?: Array<Array<string>>;
  books?: string | null;
  open_label?: string;
  period?: string;
  title?: string;
}

interface SteerReply {
  ok?: boolean;
  status_moved?: boolean;
}

interface StepRow {
  detail?: string;
  kind?: string;
  name?: string;
  state?: string;
  title?: string;
}

interface StepperReply {
  back?: string | null;
  forward?: string | null;
  known_count?: number;
  label?: string;
}

interface StoryListReply {
  first_month?: string;
  index?: boolean;
  months?: Array<StoryMonthItem>;
  opening?: string | null;
}

interface StoryMonthItem {
  name?: string;
  period?: string;
  title?: string | null;
  written?: boolean;
}

interface StoryMonthReply {
  body?: string | null;
  edited?: boolean;
  holds?: string | null;
  name?: string;
  people_line?: string | null;
  period?: string;
  text?: string | null;
  title?: string | null;
  written?: boolean;
}

interface StudiosMessageReply {
  error?: string | null;
  ok?: boolean;
  path?: string;
  said?: string;
  session?: any;
  started?: boolean;
}

interface SubmittedClipReply {
  ext?: string;
  file_path?: string | null;
  ok?: boolean;
}

interface Telegram {
  filter_chats?: Array<string>;
}

interface TimelineBand {
  count?: number;
  label?: string;
  truncated?: string | null;
  year?: number;
}

interface TimelineChip {
  type?: string;
  word?: string;
}

interface TimelineCopy {
  chips?: Array<TimelineChip>;
  collapse_all?: string;
  expand_all?: string;
  failed_only?: string;
  nothing_loaded?: string;
  search_prompt?: string;
  title?: string;
}

interface TimelineMissing {
  index?: string;
}

interface TimelineRow {
  accepted?: boolean;
  audio_status?: string | null;
  captured_at?: number | null;
  country?: string | null;
  duration_secs?: number | null;
  failed?: boolean;
  file_name?: string;
  file_path?: string;
  item_type?: string | null;
  people?: string | null;
  place?: string | null;
  text?: string;
  type_label?: string | null;
  visual_status?: string | null;
}

interface TimelineRowsAnswer {
  capped?: string | null;
  empty?: string | null;
  index?: string;
  rows?: Array<TimelineRow>;
}

interface TimelineRowsReply {
  capped?: string | null;
  empty?: string | null;
  index?: string;
  rows?: Array<TimelineRow>;
}

interface TimelineScreenReply {
  bands?: Array<TimelineBand> | null;
  copy?: TimelineCopy;
  head?: string | null;
  index?: string;
}

interface TonewellFirstRunWords {
  brief?: FirstRunBrief;
  checking_lead?: string;
  get_started?: string;
  got_it?: string;
  handover?: string;
  placeholder?: string;
  report_lead?: string;
  report_link?: string;
  setup_sub?: string;
  setup_title?: string;
  stuck_lead?: string;
  stuck_tail?: string;
  tell_me?: string;
  voice_model_downloading?: string;
  voice_model_heading?: string;
  voice_model_ready?: string;
  voice_model_row?: string;
  voice_model_sub?: string;
  waiting_for_model?: string;
  where_recordings_go?: string;
}

interface TonewellHow {
  body?: string;
  title?: string;
}

interface TonewellNavItem {
  target?: string;
  title?: string;
}

interface TonewellShellReply {
  app?: string;
  daemon?: string;
  daemon_ok?: boolean;
  default?: string;
  items?: Array<TonewellNavItem>;
  transcribe?: TonewellTranscribe;
}

interface TonewellTranscribe {
  empty?: string;
  history_title?: string;
  hold_hint?: string;
  how?: Array<TonewellHow>;
  how_footer?: string;
  how_title?: string;
  or?: string;
  record?: string;
  record_title?: string;
  saving?: string;
}

interface Trail {
  asks_consent?: boolean;
  connect?: string;
  kind?: string;
  sources?: Array<BreadcrumbSource>;
}

interface TrailRemoved {
  ok?: boolean;
  removed?: number;
}

interface TrailSaved {
  ok?: boolean;
  source?: BreadcrumbSource;
}

interface TrailStep {
  label?: string;
  slug?: string;
}

interface TrailSyncScheduled {
  ok?: boolean;
  scheduled?: string | null;
}

interface TrailToggled {
  enabled?: boolean;
  id?: string;
  ok?: boolean;
}

interface TrailsScreenReply {
  ok?: boolean;
  trails?: Array<Trail>;
  words?: { [key: string]: string };
}

interface Transactions {
  account_name?: string;
  path?: string;
}

interface VaultCopyRow {
  changed?: string;
  path?: string;
}

interface VoiceModelView {
  bytes_expected?: number | null;
  bytes_present?: number | null;
  line?: string | null;
  ready?: boolean;
  working?: boolean;
}

interface VoiceStallReply {
  line?: string | null;
  stalled?: boolean;
}

interface WhatIsGoing {
  col_files?: string;
  col_state?: string;
  col_what?: string;
  rows?: Array<GoingRow>;
  title?: string;
}

interface WhatItReadsReply {
  body?: string | null;
  sources?: Array<ReadSource>;
  title?: string;
}

interface WhatsApp {
  filter_chats?: Array<string>;
  store_path?: string | null;
}

interface WhereAsked {
  send_for_me?: boolean;
}

interface WhereNotSent {
  last_note?: string | null;
}

interface WhereSaysSent {
  at?: string | null;
  line?: string;
}

interface WhereaboutsReply {
  at?: string | null;
  kind?: "not_sent" | "asked" | "fennick_says_sent";
  last_note?: string | null;
  line?: string;
  send_for_me?: boolean;
}

interface WhoChoice {
  key?: "family" | "close" | "friend" | "colleague" | "neighbour" | "acquaintance";
  label_key?: string;
}

interface WrittenAnswer {
  answer?: string;
  answered_at?: string;
  card?: string;
  grant?: GrantView | null;
  kind?: string;
  noticed_at?: string;
  question?: string;
  written_by?: string;
  yours?: string | null;
}

interface YearAppliesReply {
  applies?: boolean;
  line?: string | null;
  shown?: boolean;
}

interface YearItem {
  edited?: boolean;
  has_entry?: boolean;
  months?: Array<YearMonthItem>;
  people?: Array<MonthPerson>;
  period?: string;
  photos?: Array<string>;
  title?: string | null;
  written_at?: string | null;
}

interface YearMonthItem {
  edited?: boolean;
  has_entry?: boolean;
  name?: string;
  people?: Array<MonthPerson>;
  period?: string;
  photos?: Array<string>;
  title?: string | null;
  written_at?: string | null;
}

interface YearStripCopy {
  all?: string;
  all_help?: string;
  all_time?: string;
  doesnt_filter_help?: string;
  pause_help?: string;
  play_help?: string;
  play_step_ms?: number;
  strip_help?: string;
}

interface YearStripReply {
  copy?: YearStripCopy;
  years?: Array<YearStripYear>;
}

interface YearStripYear {
  count?: number;
  help?: string;
  year?: number;
}
