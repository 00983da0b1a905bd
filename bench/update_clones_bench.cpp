// The clone update on large meshes, through the bound host table exactly as the
// plug-in runs it. Each iteration rebuilds every clone from scratch.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clones/clones.h"
#include "host/host_function_table.h"
#include "hostsim/document.h"
#include "hostsim/module_path.h"
#include "hostsim/plugin_host.h"
#include "platform/module.h"

namespace {

using vintrax::hostsim::Document;
using vintrax::hostsim::Object;

// A side x side grid of quads; the middle row of quads uses `material`.
void AddGrid(Object& object, int side, float offset, int material, int markerMaterial) {
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            object.AddVertex({static_cast<float>(x) * 0.25f + offset, static_cast<float>(y) * 0.5f, offset});
        }
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int a = y * (side + 1) + x;
            const int quad[4] = {a, a + 1, a + side + 2, a + side + 1};
            object.AddFace(quad, y == side / 2 ? markerMaterial : material);
        }
    }
}

void BM_UpdateClones(benchmark::State& state) {
    if (vintrax::BindHostFunctions(vintrax::hostsim::HostModulePath().c_str()) != 1) {
        state.SkipWithError("cannot bind the stand-in host");
        return;
    }
    const int side = static_cast<int>(state.range(0));
    const int clones = static_cast<int>(state.range(1));
    const bool markers = state.range(2) != 0;

    Document document;
    const int plain = document.AddMaterial("plain");
    const int marker = markers ? document.AddMaterial("vintraxMarker") : plain;
    AddGrid(document.AddObject("Grid"), side, 0.0f, plain, marker);
    for (int i = 0; i < clones; ++i)
        AddGrid(document.AddObject("vintrax[Grid]"), side, 100.0f * static_cast<float>(i + 1), plain, marker);

    for (auto _ : state) benchmark::DoNotOptimize(vintrax::UpdateClones(document.handle()));
    const auto vertices = static_cast<std::int64_t>(side + 1) * (side + 1) * clones;
    state.SetItemsProcessed(state.iterations() * vertices);
    state.counters["vertices"] = static_cast<double>(vertices);
}

// Many one-triangle clones, each beside its source, rebuilt one by one: what
// the stand-in host costs per small rebuilt clone (the copy, its freezing, the
// clone's emptying, the merge, the compaction and the copy's deletion), with
// the library's own per-clone work but not its search for clones.
// `pairs` pairs of a one-triangle object "t_<i>" and its clone "vintrax[t_<i>]",
// the clone beside its source at half its size.
std::vector<std::pair<ObjectHandle, ObjectHandle>> AddSmallPairs(Document& document, int pairs) {
    std::vector<std::pair<ObjectHandle, ObjectHandle>> work;
    work.reserve(static_cast<std::size_t>(pairs));
    for (int i = 0; i < pairs; ++i) {
        const auto x = static_cast<float>(i % 1000) * 2.5f;
        const auto y = static_cast<float>(i / 1000) * 2.5f;
        Object& source = document.AddObject("t_" + std::to_string(i));
        Object& clone = document.AddObject("vintrax[t_" + std::to_string(i) + "]");
        for (Object* object : {&source, &clone}) {
            const float size = object == &source ? 1.0f : 0.5f;
            const int first = object->AddVertex({x, y, 0});
            object->AddVertex({x + size, y, 0});
            object->AddVertex({x, y + size, 0.5f});
            const int triangle[3] = {first, first + 1, first + 2};
            object->AddFace(triangle);
        }
        work.emplace_back(vintrax::hostsim::ToHandle(&source), vintrax::hostsim::ToHandle(&clone));
    }
    return work;
}

// Many one-triangle clones, each beside its source, rebuilt one by one: what
// the stand-in host costs per small rebuilt clone (the copy, its freezing, the
// clone's emptying, the merge, the compaction and the copy's deletion), with
// the library's own per-clone work but not its search for clones.
void BM_RebuildSmallClones(benchmark::State& state) {
    if (vintrax::BindHostFunctions(vintrax::hostsim::HostModulePath().c_str()) != 1) {
        state.SkipWithError("cannot bind the stand-in host");
        return;
    }
    const int pairs = static_cast<int>(state.range(0));
    Document document;
    const auto work = AddSmallPairs(document, pairs);
    for (auto _ : state) {
        for (const auto& [source, clone] : work) benchmark::DoNotOptimize(vintrax::RebuildClone(source, clone, -1));
    }
    state.SetItemsProcessed(state.iterations() * pairs);
}

// The library file given by --plugin=PATH (by default the one beside this
// program), so that two builds can be timed in turn in one sitting.
std::string g_pluginPath;

// The whole command on the same pairs, through the library file's export as a
// host runs it: the walk over every object's name, the search for each source
// and the rebuilds.
void BM_UpdateSmallClonesThroughPlugin(benchmark::State& state) {
    std::string error;
    const std::unique_ptr<vintrax::hostsim::PluginHost> plugin =
        vintrax::hostsim::PluginHost::Open(g_pluginPath, &error);
    if (plugin == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int pairs = static_cast<int>(state.range(0));
    Document document;
    AddSmallPairs(document, pairs);
    for (auto _ : state) benchmark::DoNotOptimize(plugin->Run(0, document));
    state.SetItemsProcessed(state.iterations() * pairs);
}

BENCHMARK(BM_RebuildSmallClones)->ArgName("pairs")->Arg(800000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateSmallClonesThroughPlugin)->ArgName("pairs")->Arg(800000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_UpdateClones)
    ->ArgNames({"side", "clones", "markers"})
    ->Args({10, 100, 0})
    ->Args({100, 10, 0})
    ->Args({1000, 1, 0})
    ->Args({1000, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_pluginPath = vintrax::platform::ExecutableFolder() + vintrax::platform::kPathSeparator + "vintrax" +
                   vintrax::platform::kModuleSuffix;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--plugin=", 9) == 0) {
            g_pluginPath = argv[i] + 9;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
