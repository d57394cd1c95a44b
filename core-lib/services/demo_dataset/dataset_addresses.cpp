#include "core-lib/services/demo_dataset/dataset_addresses.h"

#include <fmt/core.h>

#include <cstdlib>

#include "base/secure_url.h"

namespace qm::services::demo {
namespace {

std::string base_from(std::string_view variable, std::string_view fallback) {
  const char* value = std::getenv(std::string(variable).c_str());
  std::string base = value && *value ? std::string(value) : std::string(fallback);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string repository_path(std::string_view path) {
  std::string out;
  out.append(kDatasetOrganisation).append("/").append(kDatasetRepository).append("/").append(kDatasetBranch);
  out += '/';
  out += encode_dataset_path(path);
  return out;
}

}  // namespace

std::string encode_dataset_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (c == '/' || unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string dataset_raw_url(std::string_view path) {
  return base_from(kDatasetRawUrlVariable, kDefaultRawBase) + "/" + repository_path(path);
}

std::string dataset_media_url(std::string_view path) {
  return base_from(kDatasetMediaUrlVariable, kDefaultMediaBase) + "/media/" + repository_path(path);
}

bool is_dataset_media_file(std::string_view path) {
  if (path.size() <= 3) return false;
  std::string tail(path.substr(path.size() - 4));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".png" || tail == ".jpg" || tail == ".m4a";
}

std::string dataset_file_url(std::string_view path) {
  return is_dataset_media_file(path) ? dataset_media_url(path) : dataset_raw_url(path);
}

std::string audio_manifest_url(std::string_view identity_id) {
  return dataset_raw_url("generate/audio/manifests/" + std::string(identity_id) + ".yaml");
}

std::string photo_manifest_url(std::string_view identity_id) {
  return dataset_raw_url("generate/photos/manifests/" + std::string(identity_id) + ".yaml");
}

std::string household_manifest_url() {
  return dataset_raw_url(fmt::format("{}/{}", kHouseholdFixture, kManifestFileName));
}

std::string books_manifest_url() { return dataset_raw_url(fmt::format("{}/{}", kBooksFixture, kManifestFileName)); }

Result<void> check_dataset_url(std::string_view url) {
  if (base::is_https_or_loopback_http(url)) return {};
  return fail("the demo dataset address must be https (plain http only on this machine): " + std::string(url));
}

}  // namespace qm::services::demo
