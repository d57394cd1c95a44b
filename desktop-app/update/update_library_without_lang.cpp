// For the self-update tests: an update library that lacks
// win_sparkle_set_lang and everything after it, so the application must
// refuse it by that name without looking further.
#define QM_UPDATE_EXPORT extern "C" __attribute__((visibility("default")))

QM_UPDATE_EXPORT void win_sparkle_set_appcast_url(const char*) {}
QM_UPDATE_EXPORT int win_sparkle_set_eddsa_public_key(const char*) { return 1; }
QM_UPDATE_EXPORT void win_sparkle_set_app_details(const char16_t*, const char16_t*, const char16_t*) {}
QM_UPDATE_EXPORT void win_sparkle_set_app_build_version(const char16_t*) {}
QM_UPDATE_EXPORT void win_sparkle_set_update_check_interval(int) {}
QM_UPDATE_EXPORT void win_sparkle_set_can_shutdown_callback(int (*)()) {}
QM_UPDATE_EXPORT void win_sparkle_set_shutdown_request_callback(void (*)()) {}
QM_UPDATE_EXPORT void win_sparkle_set_automatic_check_for_updates(int) {}
QM_UPDATE_EXPORT void win_sparkle_init() {}
