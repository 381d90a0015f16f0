/*
 * Checks the runtime dialog's logic without drawing anything: runtime_dialog_model turns a
 * selection, a busy flag and a list of runtimes into what is shown, and apply turns an event into
 * a changed selection or an install request. Both take the selection by reference, so the tests
 * check the variable itself as well as the results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/setup_dialogs/runtime_dialog_model.hpp"

namespace velmora::setup_dialogs {
namespace {

using runtime::catalog::RuntimeMetadata;

// Only the id and component vary between entries; the fixed fields are there to make a complete
// record.
RuntimeMetadata entry(std::string id, std::string component) {
    RuntimeMetadata r;
    r.id = std::move(id);
    r.component = std::move(component);
    r.os = "linux";
    r.arch = "x86_64";
    r.version = "1.24.1";
    return r;
}

TEST(RuntimeDialogModel, BuiltInListClampsAndEmptyList) {
    const std::vector<const RuntimeMetadata*> host = runtime::catalog::host_runtimes();
    ASSERT_EQ(host.size(), 3u);

    std::size_t selection = 0;
    RuntimeDialogModel model = runtime_dialog_model(selection, false, host);
    EXPECT_EQ(model.face, "cpu 1.24.1");
    EXPECT_EQ(model.items,
              (std::vector<std::string>{"cpu · linux", "cuda · linux", "openvino · linux"}));
    EXPECT_EQ(model.chosen, 0u);

    // Building the model also writes the clamped index back: with three entries, 7 becomes 2, the
    // last one.
    selection = 7;
    model = runtime_dialog_model(selection, false, host);
    EXPECT_EQ(selection, 2u);
    EXPECT_EQ(model.face, "openvino 1.24.1");

    const std::vector<const RuntimeMetadata*> none;
    selection = 5;
    model = runtime_dialog_model(selection, false, none);
    EXPECT_EQ(selection, 0u);
    EXPECT_EQ(model.face, "Unavailable");
    EXPECT_TRUE(model.items.empty());
    EXPECT_FALSE(model.hint);
    // An empty list does not disable the button; apply is what withholds the request, as the next
    // check shows.
    EXPECT_TRUE(model.install_enabled);
    EXPECT_EQ(apply(selection, Install{}, "/r", false, none), std::nullopt);
    EXPECT_EQ(apply(selection, SelectEntry{0}, "/r", false, none), std::nullopt);
    EXPECT_EQ(selection, 0u);
}

TEST(RuntimeDialogModel, HintsCompareTheComponentExactly) {
    // The list holds plain pointers, so these entries have to stay alive as long as it is used.
    const RuntimeMetadata cpu = entry("a", "cpu");
    const RuntimeMetadata cuda = entry("b", "cuda");
    const RuntimeMetadata openvino = entry("c", "openvino");
    // Differs from "cuda" only in case and is expected to get no hint.
    const RuntimeMetadata cuda_upper = entry("d", "CUDA");
    const std::vector<const RuntimeMetadata*> host{&cpu, &cuda, &openvino, &cuda_upper};
    const struct {
        std::size_t index;
        std::optional<std::string_view> hint;
    } cases[] = {
        {0, std::nullopt}, {1, kRuntimeCudaHint}, {2, kRuntimeOpenVinoHint}, {3, std::nullopt}};
    for (const auto& c : cases) {
        std::size_t selection = 0;
        EXPECT_EQ(apply(selection, SelectEntry{c.index}, "", false, host), std::nullopt);
        EXPECT_EQ(selection, c.index);
        EXPECT_EQ(runtime_dialog_model(selection, false, host).hint, c.hint) << c.index;
    }
}

TEST(RuntimeDialogModel, InstallTrimsTheFolderAndWaitsWhileBusy) {
    const RuntimeMetadata cpu = entry("onnxruntime", "cpu");
    const RuntimeMetadata cuda = entry("onnxruntime-gpu", "cuda");
    const std::vector<const RuntimeMetadata*> host{&cpu, &cuda};
    std::size_t selection = 1;
    const std::string folder = "  /r  ";
    // The request carries the id of the selected entry, here index 1, and a trimmed copy of the
    // folder.
    EXPECT_EQ(apply(selection, Install{}, folder, false, host),
              (runtime::install::RuntimeInstallRequest{"onnxruntime-gpu", "/r"}));
    EXPECT_EQ(folder, "  /r  ");
    // A blank folder is passed on for the installer to refuse.
    EXPECT_EQ(apply(selection, Install{}, "   ", false, host),
              (runtime::install::RuntimeInstallRequest{"onnxruntime-gpu", ""}));

    EXPECT_FALSE(runtime_dialog_model(selection, true, host).install_enabled);
    // Busy is refused in apply too, so the rule does not rest on the disabled button alone.
    EXPECT_EQ(apply(selection, Install{}, folder, true, host), std::nullopt);
    // A line past the list changes nothing.
    EXPECT_EQ(apply(selection, SelectEntry{9}, folder, false, host), std::nullopt);
    EXPECT_EQ(selection, 1u);
}

}  // namespace
}  // namespace velmora::setup_dialogs
