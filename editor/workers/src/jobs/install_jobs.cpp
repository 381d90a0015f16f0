// Installing a voice model or an ONNX Runtime build from its catalogue: the
// procedures are the models and runtime units' own; the jobs hand them the
// lane's reporter and cancel counter and word their failures.

#include <fmt/format.h>

#include <utility>

#include "jobs/kind_handlers.hpp"
#include "velmora/models/model_install.hpp"
#include "velmora/runtime/install.hpp"

namespace velmora::workers::jobs {

IoResult install_model(InstallModel job, const JobRun& run) {
    const JobServices& services = run.services();
    // The job came by value, so its strings can be moved out; from here on only the request holds
    // them.
    const models::ModelInstallRequest request{std::move(job.model_id), std::move(job.models_dir),
                                              job.assign_channel};
    // A catalogue set in the job services takes precedence; models::catalog() is called only when
    // none is set.
    const models::ModelCatalog& catalog =
        services.model_catalog ? *services.model_catalog : models::catalog();
    auto installed = models::install_model(request, catalog, run.cancel_counter(),
                                           run.progress_sink(), services.download);
    if (!installed) {
        // A cancelled install comes back as an error like any other, so it is picked out before
        // the wording below; otherwise the user's own cancel would be shown as a failed install.
        if (installed.error().is<models::ModelInstallError::Cancelled>()) {
            return Cancelled{};
        }
        return Failed{fmt::format("Install cast: {}", installed.error().display())};
    }
    return ModelInstalled{std::move(*installed)};
}

IoResult install_runtime(InstallRuntime job, const JobRun& run) {
    const JobServices& services = run.services();
    const runtime::install::RuntimeInstallRequest request{std::move(job.runtime_id),
                                                          std::move(job.runtimes_dir)};
    // Chosen as in install_model: the services' catalogue if set, else the runtime unit's.
    const runtime::catalog::RuntimeCatalog& catalog =
        services.runtime_catalog ? *services.runtime_catalog : runtime::catalog::catalog();
    // Only the download hook is set; the other options keep their defaults.
    runtime::install::InstallOptions options;
    options.download = services.download;
    // The progress sink comes before the cancel counter here, the reverse of the order in
    // models::install_model.
    auto installed = runtime::install::install_runtime(request, catalog, run.progress_sink(),
                                                       run.cancel_counter(), options);
    if (!installed) {
        // Tested first for the same reason as in install_model: cancelling is an outcome of its
        // own, not a failure text.
        if (installed.error().is<runtime::install::RuntimeInstallError::Cancelled>()) {
            return Cancelled{};
        }
        return Failed{fmt::format("Install ONNX Runtime: {}", installed.error().display())};
    }
    return RuntimeInstalled{std::move(*installed)};
}

}  // namespace velmora::workers::jobs
