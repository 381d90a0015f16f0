#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "planning_digest.hpp"
#include "render_source_with_registry.hpp"
#include "velmora/base/text.hpp"
#include "velmora/surface/resolved_plugin.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace velmora::project {

namespace {

// The modules made from resolved packages in this process, by the resolved
// identity of each: from_resolved sees nothing but what that digest covers
// (its describe call runs in a fresh runtime), so equal packages make equal
// modules. Only modules are kept, never failures. Safe to share between
// threads.
class DescribedModules {
  public:
    // Beyond this many modules the memo starts again empty: room for every
    // language a song sings and a few versions of each.
    static constexpr std::size_t capacity = 16;

    static DescribedModules& shared() {
        static DescribedModules modules;
        return modules;
    }

    FoundModule made_from(surface::ResolvedPlugin resolved) {
        std::string key = resolved_identity(resolved);
        if (std::optional<FoundModule> kept = find(key)) {
            return std::move(*kept);
        }
        FoundModule found{surface::SorvaneNozzle::from_resolved(std::move(resolved)), {}};
        if (found.nozzle) {
            found.identity = module_identity(*found.nozzle);
            keep(std::move(key), found);
        }
        return found;
    }

  private:
    std::optional<FoundModule> find(const std::string& key) const {
        const std::scoped_lock lock(mutex_);
        if (const auto kept = modules_.find(key); kept != modules_.end()) {
            return kept->second;
        }
        return std::nullopt;
    }

    void keep(std::string key, const FoundModule& found) {
        const std::scoped_lock lock(mutex_);
        if (modules_.size() >= capacity) {
            modules_.clear();
        }
        modules_.insert_or_assign(std::move(key), found);
    }

    mutable std::mutex mutex_;
    std::map<std::string, FoundModule> modules_;
};

}  // namespace

LanguageModules::LanguageModules(const plugins::store::PluginRegistry& registry)
    : registry_(registry) {}

const FoundModule& LanguageModules::find(const score::VocalCast& cast) {
    const bool by_plugin = !base::is_blank(cast.language_plugin_id);
    std::pair<bool, std::string> key(by_plugin,
                                     by_plugin ? cast.language_plugin_id : cast.language.text);
    if (const auto known = found_.find(key); known != found_.end()) {
        return known->second;
    }
    std::expected<surface::ResolvedPlugin, surface::PlanError> resolved =
        by_plugin ? surface::resolve_for_plugin(registry_, cast.language_plugin_id)
                  : surface::resolve_for_language(registry_, cast.language);
    FoundModule found = resolved ? DescribedModules::shared().made_from(std::move(*resolved))
                                 : FoundModule{std::unexpected(std::move(resolved.error())), {}};
    return found_.emplace(std::move(key), std::move(found)).first->second;
}

}  // namespace velmora::project
