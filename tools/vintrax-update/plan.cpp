/*
 * Turns the command line into a Plan, or into the exit status that ends the run before any file is
 * touched. Arguments that are also files in the current folder are refused first, then CLI11 reads
 * them into a Typed, and MakePlan checks the values as typed before expanding wildcards. After
 * that, PlanInputs, PlanFormat, PlanScene and PlanPage each fill part of the shared Plan in that
 * order, because PlanPage reads the inputs and scene target the earlier steps set. Every step
 * returns kPlanned to go on or another status to stop, and refusals go through Fail, which prints
 * one line and returns 2.
 */
#include "tools/vintrax-update/plan.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "obj/escape.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/input_text.h"
#include "platform/module.h"
#include "platform/same_file.h"
#include "platform/task_pool.h"
#include "platform/wildcards.h"

namespace vintrax::update {
namespace {

using platform::TaskPool;

// The status a planned run would end with; Parse returns it for --help and --version.
constexpr int kExitOk = 0;
// Every refusal ends with this status, through Fail.
constexpr int kExitFailure = 2;

// The options as typed, before anything is made of them.
struct Typed {
    // As typed, before MakePlan expands wildcards into file names.
    std::vector<std::string> inputs;
    std::string output;
    std::string plugin;
    // The defaults are the only values MakePlan accepts besides "json" here and "o" or "g" for
    // objects.
    std::string report = "text";
    std::string objects = "auto";
    std::string page;
    // Kept as text so that Jobs can refuse what stoi would misread; empty means -j was not given.
    std::string jobs;
    // Empty means --to was not given; PlanFormat then goes by the -o name.
    std::string to;
    bool inPlace = false;
    bool check = false;
    bool quiet = false;
    bool exact = false;
    bool strict = false;
    bool findCopies = false;
    bool linkCopies = false;
    // Given at all (an empty value is refused, never taken as absent).
    bool hasOutput = false;
    bool hasPage = false;
    // The name CLI11 gives the option; EmptyValue reports it only after the checks of trailing '='
    // and empty INPUT.
    std::string emptyOption;  // the first option given an empty value
};

// The library installed beside the tool, else where `cmake --install` puts it,
// relative to bin/. Never a folder named when the tool was built: whoever could
// make that path later would run code in every run of the tool.
std::string DefaultLibrary() {
    // The candidates are tried in order, beside the executable and then in ../lib/vintrax/ from
    // it, and the first that exists wins. The result is empty when neither exists, and MakePlan
    // then refuses the run.
    const std::string folder = platform::ExecutableFolder();
    const std::string file = std::string("vintrax") + platform::kModuleSuffix;
    const std::string separator = platform::kPathSeparator;
    for (const std::string& candidate : {folder + separator + file, folder + separator + ".." + separator + "lib" +
                                                                        separator + "vintrax" + separator + file}) {
        if (platform::InputExists(candidate)) return candidate;
    }
    return {};
}

// -j: any whole number from 1 (more than the pool's most start no more
// threads); 0 when the text is not one.
int Jobs(const std::string& text) {
    // Refuses empty text, more than 1000 characters, anything but digits, and all zeros, so "0"
    // and "00" give 0. The size cap bounds the scan of absurd input.
    if (text.empty() || text.size() > 1000 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        text.find_first_not_of('0') == std::string::npos)
        return 0;
    // Leading zeros are dropped, so "0008" becomes "8" and gives min(8, kMostThreads).
    const std::string digits = text.substr(text.find_first_not_of('0'));
    // Above three digits stoi is skipped: a long digit string would throw out_of_range, and the
    // count is clamped to kMostThreads anyway.
    return digits.size() > 3 ? TaskPool::kMostThreads : std::min(std::stoi(digits), TaskPool::kMostThreads);
}

// The help as tools/vintrax-update/README.md lists the options: the synopsis
// first, each option with its value's name and nothing else, the exit status last.
class HelpFormatter final : public CLI::Formatter {
public:
    // Only the normal help is reshaped; other modes keep CLI11's own layout.
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode != CLI::AppFormatMode::Normal) return CLI::Formatter::make_help(app, name, mode);
        return make_usage(app, name) + make_description(app) + make_positionals(app) + make_groups(app, mode) +
               make_footer(app);
    }
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: vintrax-update [options] INPUT...\n\n";
    }
    // Shows the type name up to its first ':', so an option typed "FILE" reads "-o,--output FILE".
    // An empty type name, as INPUT is given, adds nothing.
    std::string make_option_opts(const CLI::Option* option) const override {
        const std::string type = option->get_type_name();
        return type.empty() ? "" : " " + type.substr(0, type.find(':'));
    }
};

// A file in the current folder whose name reads as an option (a wildcard
// such as *.obj can put "--plugin=x.obj" on the command line) is never taken
// as one.
std::string OptionThatIsAFile(const std::vector<std::string>& arguments) {
    // Scanning stops at "--", after which every argument is a file, and a lone "-" is skipped by
    // the size test.
    for (const std::string& argument : arguments) {
        if (argument == "--") break;
        if (argument.size() > 1 && argument[0] == '-' && platform::EntryInCurrentFolder(argument)) {
            // The name is quoted with a cap of 4096 so a huge argument cannot flood the message.
            return obj::Quoted(argument, 4096) +
                   " reads as an option, but it is also a file here; for the file write ./" + ShownPath(argument) +
                   " or put -- before it, and name files as ./*.obj in folders others can write";
        }
    }
    return {};
}

// The options CLI11 reads into `typed`, with the help's wording.
struct Options {
    // Kept so that Parse can tell a given option from an absent one by count(), even when its
    // value is empty.
    CLI::Option* output = nullptr;
    CLI::Option* page = nullptr;
};

// Declares every option on `app`, binding each to its field of `typed`, and returns the two that
// Parse must inspect afterwards.
Options DeclareOptions(CLI::App& app, Typed& typed) {
    Options options;
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(26);
    app.footer(
        "\nIn a folder others can write, name files as ./*.obj, not *.obj: a file whose name\n"
        "begins with - would otherwise read as an option (the tool refuses such a run).\n"
        "\nExit status: 0 done; 1 with --check, some clone would change, or with --strict, some\n"
        "clone was neither rebuilt nor up to date; 2 bad usage, or a file that failed: bad\n"
        "input, plug-in not loaded, a clone the plug-in left unbuilt, or a failed write.\n"
        "2 wins over 1. Ctrl-C, SIGTERM or SIGHUP: a last line names the files written, left\n"
        "unchanged and left as they were, and the tool ends by that signal.");
    app.add_option("INPUT", typed.inputs, "OBJ files, or - for standard input; several need --in-place or --check")
        ->type_name("");
    options.output =
        app.add_option("-o,--output", typed.output,
                       "Write the updated scene to FILE (- for standard output); one INPUT only (default: standard "
                       "output)")
            ->type_name("FILE");
    CLI::Option* inPlaceOption =
        app.add_flag("--in-place", typed.inPlace, "Replace each INPUT with its updated scene (not with -)");
    CLI::Option* checkOption =
        app.add_flag("--check", typed.check, "Write no scene; exit 1 when some clone is not up to date");
    app.add_flag("--strict", typed.strict,
                 "Exit 1 when some clone was neither rebuilt nor up to date: no source, an empty source name, no ], "
                 "held back (with an update, the files are still written)");
    app.add_flag("--exact", typed.exact,
                 "A clone is up to date only when a rebuild gives the same bits, not within a few units in the last "
                 "place");
    app.add_flag("--find-copies", typed.findCopies,
                 "Also find the objects that are an earlier object moved (copies an exporter wrote out), by the "
                 "rule a clone is held to, and report them; a glTF output draws them with their source's mesh");
    app.add_flag("--link-copies", typed.linkCopies,
                 "Find copies and rename each into a clone of its source (o vintrax[SOURCE] OLD NAME), where that "
                 "changes no other clone's source; needs an update to OBJ");
    app.add_option("--objects", typed.objects,
                   "Which lines name objects: o, g, or auto: o lines if the file has any, else g lines unless "
                   "groups share vertices (default: auto)")
        ->type_name("KIND");
    app.add_option("--plugin", typed.plugin,
                   std::string("The vintrax plug-in file to load; a bare name is a file in the current folder "
                               "(default: vintrax") +
                       platform::kModuleSuffix + " beside the tool, then in ../lib/vintrax/)")
        ->type_name("PATH");
    app.add_option("--to", typed.to,
                   "Write the scene as obj, glb or gltf (glTF 2.0, binary or one JSON file); glTF holds every "
                   "object, writes no OBJ and leaves INPUT as it is; not with --in-place or --check (default: "
                   ".glb or .gltf at the end of the -o name, else obj)")
        ->type_name("FORMAT");
    app.add_option("--report", typed.report, "Report format: text or json (default: text)")->type_name("FORMAT");
    app.add_option("-j,--jobs", typed.jobs,
                   "Threads for files, and for parts of one file; any N from 1, but at most " +
                       std::to_string(TaskPool::kMostThreads) + " are started (default: the machine's cores)")
        ->type_name("N");
    app.add_flag("-q,--quiet", typed.quiet,
                 "No text report (errors, with --strict the clones it fails on, and an interrupted run's "
                 "last line are still shown)");
    options.page =
        app.add_option("--html", typed.page,
                       "Also draw the run on a self-contained HTML page in FILE: three views of each file and a "
                       "table of its clones")
            ->type_name("FILE");
    app.set_version_flag("--version", std::string("vintrax-update ") + VINTRAX_VERSION, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    // Clashing options are refused by CLI11 during parse, as a ParseError that Parse reports
    // through Fail.
    options.output->excludes(inPlaceOption);
    checkOption->excludes(options.output)->excludes(inPlaceOption);
    // Unknown options are named by the tool itself, before a missing INPUT
    // (which an unknown option may well be meant as).
    app.allow_extras();
    return options;
}

// Reads the command line as typed; returns kPlanned, or the exit status when
// the run ends here (help, version, bad usage).
int Parse(const std::vector<std::string>& arguments, Typed& typed) {
    // The description line printed by --help; the second argument is the program name the help
    // shows.
    CLI::App app{
        "Rebuilds every clone in OBJ scenes from its source with the vintrax plug-in, as the\n"
        "modeller's \"Update Clones\" command does, and writes the scenes back. The report goes\n"
        "to standard error (a JSON report to standard output when the scene does not).",
        "vintrax-update"};
    const Options options = DeclareOptions(app, typed);
    try {
        // CLI11 takes the arguments last first, without the program name.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // Exit code 0 from a ParseError means help or version was asked for. app.exit prints it,
        // and its status maps to 0 or 2.
        if (error.get_exit_code() == 0) return app.exit(error) == 0 ? kExitOk : kExitFailure;
        // Any other parse error, excluded options included, is one line on standard error and
        // status 2.
        return Fail(ShownPath(error.what()) + " (see --help)");
    }
    // Extras are kept by allow_extras; a literal "--" among them marks no unknown option, so it is
    // removed.
    std::vector<std::string> extra = app.remaining();
    extra.erase(std::remove(extra.begin(), extra.end(), "--"), extra.end());
    if (!extra.empty()) {
        const std::string& first = extra.front();
        // Only the option's name is quoted, so "--colour=red" is reported as unknown option
        // "--colour".
        if (first.rfind("--", 0) == 0)
            return Fail("unknown option " + obj::Quoted(first.substr(0, first.find('='))) + " (see --help)");
        // Most likely a file, such as -old.obj.
        if (first.size() > 1 && first[0] == '-') {
            return Fail("unknown option " + obj::Quoted(first) +
                        "; to name a file that begins with -, put -- before it (vintrax-update -- " + ShownPath(first) +
                        ")");
        }
        // A plain word CLI11 left over, such as a stray value after a flag.
        return Fail("unexpected argument " + obj::Quoted(first) + " (see --help)");
    }
    // Read before the empty-value scan: an option given as "" still counts as given, and
    // EmptyValue refuses it later.
    typed.hasOutput = options.output->count() > 0;
    typed.hasPage = options.page->count() > 0;
    // A repeated option keeps its last value: an empty one anywhere is refused.
    for (const CLI::Option* option : app.get_options()) {
        const std::vector<std::string>& given = option->results();
        // get_expected_min() > 0 skips flags, which take no value, and only the first option with
        // an empty value is recorded.
        if (option->get_expected_min() > 0 && std::find(given.begin(), given.end(), "") != given.end()) {
            typed.emptyOption = option->get_name();
            break;
        }
    }
    return kPlanned;
}

// An option given with nothing after it names nothing: never taken as its
// default, nor as standard output.
std::string EmptyValue(const std::vector<std::string>& arguments, const Typed& typed) {
    // "--html=" would otherwise take the next argument as its value.
    for (const std::string& argument : arguments) {
        // Arguments after "--" are files, never options with values.
        if (argument == "--") break;
        // The size test skips "--=" itself; "--html=" gives "--html needs a value; an empty one
        // names nothing".
        if (argument.size() > 3 && argument.starts_with("--") && argument.back() == '=')
            return argument.substr(0, argument.size() - 1) + " needs a value; an empty one names nothing";
    }
    for (const std::string& input : typed.inputs) {
        if (input.empty()) return "an empty INPUT names no file";
    }
    if (!typed.emptyOption.empty()) return typed.emptyOption + " needs a value; an empty one names nothing";
    return {};
}

// Where the scene goes: by what the target leads to, so that standard
// output's file under any name is written as standard output.
int PlanScene(const Typed& typed, Plan& plan) {
    // --check wins over every target, then --in-place, then a missing or "-" -o, which all mean
    // standard output.
    if (typed.check) {
        plan.scene = SceneTarget::kNone;
    } else if (typed.inPlace) {
        plan.scene = SceneTarget::kInPlace;
    } else if (!typed.hasOutput || typed.output == "-") {
        plan.scene = SceneTarget::kStandardOutput;
    } else {
        // The target is judged by the descriptor its name leads to, not by its text. A name that
        // leads to descriptor 1 or 2 is planned as that stream, any other descriptor as a
        // descriptor, and a negative one as a plain file.
        const platform::OutputLead lead = platform::LeadOf(typed.output);
        if (!lead.refusal.empty()) return Fail("cannot write " + ShownPath(typed.output) + ": " + lead.refusal);
        plan.output = {typed.output, lead.descriptor};
        plan.scene = lead.descriptor == 1   ? SceneTarget::kStandardOutput
                     : lead.descriptor == 2 ? SceneTarget::kStandardError
                     : lead.descriptor >= 0 ? SceneTarget::kDescriptor
                                            : SceneTarget::kFile;
    }
    return kPlanned;
}

// The output name's ending, letter case aside: what it asks for, if anything.
// Sets `format` when the name asks for one.
bool FormatOfName(const std::string& name, SceneFormat& format) {
    // Only the name's letters are lowered, since the endings are lowercase literals, so
    // "Scene.GLB" matches ".glb".
    const auto endsWith = [&name](std::string_view ending) {
        if (name.size() < ending.size()) return false;
        return std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                          [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
    };
    if (endsWith(".obj"))
        format = SceneFormat::kObj;
    else if (endsWith(".glb"))
        format = SceneFormat::kGlb;
    else if (endsWith(".gltf"))
        format = SceneFormat::kGltf;
    else
        return false;
    // On false, `format` is left as the caller set it.
    return true;
}

// Any format that is not glb or gltf is named "obj".
const char* FormatName(SceneFormat format) {
    return format == SceneFormat::kGlb ? "glb" : format == SceneFormat::kGltf ? "gltf" : "obj";
}

// By --to, else by the -o name; a name and --to that disagree are refused,
// as is binary glTF on a terminal.
int PlanFormat(const Typed& typed, Plan& plan) {
    // Stays kObj unless -o names a file ending in .obj, .glb or .gltf; "-" and a missing -o never
    // count as named.
    SceneFormat named = SceneFormat::kObj;
    const bool isNamed = typed.hasOutput && typed.output != "-" && FormatOfName(typed.output, named);
    if (!typed.to.empty()) {
        if (typed.to != "obj" && typed.to != "glb" && typed.to != "gltf")
            return Fail("--to takes obj, glb or gltf, not " + obj::Quoted(typed.to) + " (see --help)");
        plan.format = typed.to == "glb"    ? SceneFormat::kGlb
                      : typed.to == "gltf" ? SceneFormat::kGltf
                                           : SceneFormat::kObj;
        // A name and --to must agree, so "--to glb -o out.gltf" is refused, while "--to glb -o
        // out" is taken as glb.
        if (isNamed && named != plan.format)
            return Fail("--to " + typed.to + " contradicts the -o name " + ShownPath(typed.output) +
                        ", which ends as " + FormatName(named) + " does");
    } else {
        // With no --to and no known ending, as for "-o out.txt", the scene is OBJ.
        plan.format = named;
    }
    // Checked before the glTF-only refusals so that --link-copies gets its own message.
    if (typed.linkCopies && plan.Gltf())
        return Fail(std::string("--link-copies renames copies in an OBJ scene and cannot write ") +
                    FormatName(plan.format) + "; --find-copies draws them with their source's mesh there");
    if (!plan.Gltf()) return kPlanned;
    if (typed.inPlace)
        return Fail(std::string("--in-place replaces OBJ inputs and cannot write ") + FormatName(plan.format) +
                    "; run --in-place first, then convert");
    if (typed.check)
        return Fail(std::string("--check writes no scene and cannot take --to ") + FormatName(plan.format));
    return kPlanned;
}

// The page never goes over a file the run reads or writes, nor into a stream
// that the scene or the report may share.
int PlanPage(const Typed& typed, Plan& plan) {
    // A page is planned only when --html was given at all; an empty value was already refused by
    // EmptyValue.
    plan.page = typed.hasPage;
    if (!plan.page) return kPlanned;
    const std::string& page = typed.page;
    // "-" is refused by name before LeadOf, since it names no file.
    if (page == "-") return Fail("--html needs a file name: standard output is for the scene or the report");
    const platform::OutputLead lead = platform::LeadOf(page);
    if (!lead.refusal.empty()) return Fail("cannot write " + ShownPath(page) + ": " + lead.refusal);
    // Names that lead to the standard streams are refused as well, whatever they are called.
    if (lead.descriptor == 1 || lead.descriptor == 2) {
        return Fail("--html " + ShownPath(page) + " is standard " + (lead.descriptor == 1 ? "output" : "error") +
                    ": the page needs a file of its own");
    }
    // Relies on plan.inputs from PlanInputs; standard input has no file to compare.
    for (const std::string& input : plan.inputs) {
        if (input != "-" && platform::SameFile(page, input))
            return Fail("--html " + ShownPath(page) + " is the input " + ShownPath(input) +
                        "; the page must go to a file of its own");
    }
    // Relies on plan.scene from PlanScene, and only a file target is compared.
    if (plan.scene == SceneTarget::kFile && platform::SameFile(page, typed.output))
        return Fail("--html " + ShownPath(page) + " is the -o target " + ShownPath(typed.output) +
                    "; the page must go to a file of its own");
    plan.pagePath = {page, lead.descriptor};
    return kPlanned;
}

// Each file once: the same file under two names would be updated twice, each
// time from what the other run had not yet written.
int PlanInputs(const Typed& typed, Plan& plan) {
    // Kept parallel to plan.inputs and plan.inputNotes, one entry per input kept; standard input
    // gets no key.
    std::vector<std::optional<platform::FileKey>> keys;
    for (const std::string& input : typed.inputs) {
        if (input == "-") {
            plan.inputs.push_back(input);
            plan.inputNotes.emplace_back();
            keys.emplace_back();
            continue;
        }
        const platform::OutputLead lead = platform::LeadOf(input);
        // Names that lead into a table of descriptors are checked apart: --in-place is refused,
        // and so is a refusal from LeadOf.
        if (platform::LeadsIntoDescriptorTable(input)) {
            if (typed.inPlace)
                return Fail("--in-place cannot replace " + ShownPath(input) +
                            ": it leads into a table of descriptors, not to a file in a folder");
            if (!lead.refusal.empty()) return Fail("cannot read " + ShownPath(input) + ": " + lead.refusal);
        }
        const std::optional<platform::FileKey> key = platform::FileKeyOf(input);
        // An input whose key cannot be found is never matched, so it is always kept as a separate
        // input.
        const auto same = key ? std::find(keys.begin(), keys.end(), key) : keys.end();
        if (same == keys.end()) {
            plan.inputs.push_back(input);
            plan.inputNotes.emplace_back();
            keys.push_back(key);
            continue;
        }
        // The index into keys is the index into plan.inputs, since both grow together.
        const std::string& first = plan.inputs[static_cast<std::size_t>(same - keys.begin())];
        if (typed.inPlace)
            return Fail(ShownPath(first) + " and " + ShownPath(input) +
                        " are the same file; --in-place would update it twice, so nothing was done");
        // Without --in-place the later name is dropped and noted on the first. If "a.obj ./a.obj"
        // are one file, a.obj is kept with the note "./a.obj is the same file as a.obj: checked
        // once".
        plan.inputNotes[static_cast<std::size_t>(same - keys.begin())].push_back(
            ShownPath(input) + " is the same file as " + ShownPath(first) + ": checked once");
    }
    return kPlanned;
}

}  // namespace

// Writes by size, so the message is printed whole whatever it holds. It always returns 2, so
// callers can return its result directly.
int Fail(std::string_view message) {
    std::cerr << "vintrax-update: ";
    std::cerr.write(message.data(), static_cast<std::streamsize>(message.size()));
    std::cerr << "\n";
    return kExitFailure;
}

int MakePlan(const std::vector<std::string>& arguments, Plan& plan) {
    // Runs before CLI11 sees the arguments, so a file named like an option is never parsed as one.
    if (const std::string clash = OptionThatIsAFile(arguments); !clash.empty()) return Fail(clash);
    Typed typed;
    if (const int status = Parse(arguments, typed); status != kPlanned) return status;
    // Needs the parsed inputs and the empty option Parse recorded, so it runs after Parse.
    if (const std::string empty = EmptyValue(arguments, typed); !empty.empty()) return Fail(empty);
    if (typed.inputs.empty()) return Fail("no INPUT: name OBJ files, or - for standard input (see --help)");
    if (typed.objects != "auto" && typed.objects != "o" && typed.objects != "g")
        return Fail("--objects takes o, g or auto, not " + obj::Quoted(typed.objects) + " (see --help)");
    if (typed.report != "text" && typed.report != "json")
        return Fail("--report takes text or json, not " + obj::Quoted(typed.report) + " (see --help)");
    // -j is validated here, but its value is computed again at the end.
    if (!typed.jobs.empty() && Jobs(typed.jobs) == 0)
        return Fail("-j needs a whole number from 1, not " + obj::Quoted(typed.jobs));

    // Counts and the "-" tests below apply to the expanded names, so one wildcard can yield
    // several inputs.
    typed.inputs = platform::ExpandWildcards(typed.inputs);
    const std::size_t count = typed.inputs.size();
    if (count > 1 && !typed.inPlace && !typed.check)
        return Fail("several inputs need --in-place or --check (the scenes cannot all go to one output)");
    if (count > 1 && std::count(typed.inputs.begin(), typed.inputs.end(), "-") > 0)
        return Fail("standard input (-) can only be the one input");
    // Only one input is left at this point when it is "-", because several inputs with "-" were
    // refused above.
    if (typed.inPlace && typed.inputs.front() == "-") return Fail("--in-place needs an input file, not standard input");
    if (typed.linkCopies && typed.check)
        return Fail("--link-copies renames copies in the scene it writes, and --check writes none; use --find-copies");
    // PlanInputs comes before the others so duplicate names are settled first. PlanScene comes
    // before the glTF check below, which needs plan.output.
    if (const int status = PlanInputs(typed, plan); status != kPlanned) return status;
    if (const int status = PlanFormat(typed, plan); status != kPlanned) return status;
    if (const int status = PlanScene(typed, plan); status != kPlanned) return status;
    // The input stays as it is: glTF over it would lose the scene.
    if (plan.Gltf() && plan.scene == SceneTarget::kFile && plan.inputs.front() != "-" &&
        platform::SameFile(plan.output.path, plan.inputs.front()))
        return Fail("-o " + ShownPath(plan.output.path) + " is the input " + ShownPath(plan.inputs.front()) +
                    ": glTF would replace the OBJ scene; name another file");
    // Only GLB is refused on a terminal; a .gltf file is text.
    if (plan.format == SceneFormat::kGlb &&
        ((plan.scene == SceneTarget::kStandardOutput && platform::StandardOutputIsTerminal()) ||
         (plan.scene == SceneTarget::kStandardError && platform::StandardErrorIsTerminal())))
        return Fail("a GLB is binary and would garble the terminal; name a file with -o, or redirect standard output");
    // Last of the steps, since it compares the page with plan.inputs and plan.scene.
    if (const int status = PlanPage(typed, plan); status != kPlanned) return status;

    plan.report = typed.report == "json" ? ReportFormat::kJson : ReportFormat::kText;
    // The reports never mix into the scene's stream: JSON goes to standard
    // output unless the scene does, text to standard error unless the scene does.
    plan.reportOnStandardOutput = plan.report == ReportFormat::kJson ? plan.scene != SceneTarget::kStandardOutput
                                                                     : plan.scene == SceneTarget::kStandardError;
    // hardware_concurrency may report 0 when unknown; at least one thread is planned.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    plan.jobs = typed.jobs.empty() ? cores : Jobs(typed.jobs);
    plan.naming = typed.objects == "o"   ? obj::PartNaming::kO
                  : typed.objects == "g" ? obj::PartNaming::kG
                                         : obj::PartNaming::kAuto;
    plan.check = typed.check;
    plan.strict = typed.strict;
    plan.exact = typed.exact;
    plan.quiet = typed.quiet;
    // --link-copies needs the copies found, so it turns on --find-copies.
    plan.findCopies = typed.findCopies || typed.linkCopies;
    plan.linkCopies = typed.linkCopies;
    plan.plugin = typed.plugin;
    // The default library is searched only when --plugin was not given, because an empty --plugin
    // value was already refused.
    if (plan.plugin.empty()) {
        plan.plugin = DefaultLibrary();
        if (plan.plugin.empty())
            return Fail(std::string("no vintrax") + platform::kModuleSuffix +
                        " beside this tool or in ../lib/vintrax/ from it; name the plug-in with --plugin PATH");
    }
    return kPlanned;
}

}  // namespace vintrax::update
