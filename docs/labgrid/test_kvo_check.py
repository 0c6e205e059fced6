"""kvo-check on a lab's board, as labgrid's pytest plugin runs it: one test per rule.

The board is the target's NetworkSerialPort, ser2net's telnet (RFC 2217) or raw accepter.
kvo-check runs once for the module, with its JUnit and JSON reports (and its HTML page, when this
kvo-check writes one) in pytest's temporary directory; each rule is then a test of its own that
reads its verdict from the JSON report and fails with the rule's reason. Where the reports are is
said at the end of pytest's summary, in each failure, and as properties of every test in
pytest's own --junitxml.

kvo-check comes from the PATH, or from KVO_CHECK when that names it; KVO_CHECK_OPTIONS adds
options of its own (--quick, --fresh, --tolerance 8), split as a shell splits them. With
--for DURATION the long run is a rule like the others, and the run's bound grows by its
duration; with --compare OLD.json (a report of an earlier run of this board), a test of its own
fails with each figure that got worse.

    /usr/bin/python3 -m pytest --lg-env env.yaml test_kvo_check.py
"""

import json
import os
import shlex
import shutil
import subprocess
import tempfile
import types

import pytest
from labgrid.resource import NetworkSerialPort

# kvo-check bounds each of its own waits and a full run takes about 40 s: this bound is only for
# a run that hangs anyway, so that the lab's job ends with a failure that says so.
CHECK_DEADLINE_S = 600


def kvo_check_program():
    """kvo-check's path, or None when there is none to run."""
    program = os.environ.get("KVO_CHECK") or shutil.which("kvo-check")
    return program if program and os.access(program, os.X_OK) else None


def check_options():
    return shlex.split(os.environ.get("KVO_CHECK_OPTIONS", ""))


def option_value(options, name):
    """The value of --NAME among the options (as --NAME VALUE or --NAME=VALUE), or None."""
    for k, option in enumerate(options):
        if option == f"--{name}" and k + 1 < len(options):
            return options[k + 1]
        if option.startswith(f"--{name}="):
            return option.split("=", 1)[1]
    return None


def duration_s(text):
    """A duration as kvo-check takes one (90s, 10m, 1h30m) in seconds; 0 for none or another text:
    kvo-check itself then says what is wrong with it."""
    total, digits = 0, ""
    for c in text or "":
        if c.isdigit():
            digits += c
        elif c in "hms" and digits:
            total += int(digits) * {"h": 3600, "m": 60, "s": 1}[c]
            digits = ""
        else:
            return 0
    return total if not digits else 0


def check_deadline_s(options):
    """The bound of the run: the check's own, and the long run's duration on top."""
    return CHECK_DEADLINE_S + duration_s(option_value(options, "for"))


def without_comparison(options):
    """The options but --compare and --max-change: the list of the rules reaches no board, and a
    report before would be refused as another board's."""
    kept, skip = [], False
    for option in options:
        if skip:
            skip = False
            continue
        if option in ("--compare", "--max-change"):
            skip = True
            continue
        if not option.startswith(("--compare=", "--max-change=")):
            kept.append(option)
    return kept


def writes_html(program):
    """Whether this kvo-check writes an HTML page, as its usage says: older ones have no --html."""
    usage = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30, check=False)
    return "--html" in usage.stdout


def rule_names():
    """The rules that the check runs with these options, in its order.

    kvo-check lists them itself: a run that reaches no board writes every rule to its JSON report
    as not run, at once. Empty when it cannot; the run's own test then says why.
    """
    program = kvo_check_program()
    if program is None:
        return []
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "rules.json")
        nowhere = os.path.join(scratch, "no-board")
        subprocess.run([program, *without_comparison(check_options()), "--json", report, "--device", nowhere],
                       capture_output=True, timeout=30, check=False)
        if not os.path.exists(report):
            return []
        with open(report, encoding="utf-8") as file:
            return [rule["name"] for rule in json.load(file)["rules"]]


def pytest_generate_tests(metafunc):
    if "rule" in metafunc.fixturenames:
        metafunc.parametrize("rule", rule_names())


def board_address(port):
    """kvo-check's address for the port: rfc2217:// for ser2net's telnet accepter, tcp:// for its raw one."""
    host = f"[{port.host}]" if ":" in port.host else port.host
    scheme = "rfc2217" if port.protocol == "rfc2217" else "tcp"
    return f"{scheme}://{host}:{port.port}"


def say_where_reports_are(config, reports):
    """Ends pytest's summary with the reports' paths, whether the rules passed or not."""
    def pytest_terminal_summary(terminalreporter):
        terminalreporter.write_sep("-", "kvo-check's reports")
        for path in reports.values():
            terminalreporter.write_line(str(path))
    plugin = types.ModuleType("kvo_check_reports")
    plugin.pytest_terminal_summary = pytest_terminal_summary
    config.pluginmanager.register(plugin)


@pytest.fixture(scope="module")
def check_run(target, tmp_path_factory, request):
    """kvo-check run once on the target's board: its status, its words and its JSON report."""
    program = kvo_check_program()
    if program is None:
        pytest.fail("no kvo-check to run: put it on the PATH, or name it in KVO_CHECK")
    port = target.get_resource(NetworkSerialPort)
    address = board_address(port)
    folder = tmp_path_factory.mktemp("kvo-check")
    reports = {"junit": folder / "kvo-check.xml", "json": folder / "kvo-check.json"}
    if writes_html(program):
        reports["html"] = folder / "kvo-check.html"
    command = [program, *check_options()]
    for kind, path in reports.items():
        command += [f"--{kind}", str(path)]
    command += ["--device", address]
    if port.protocol == "rfc2217":
        command += ["--baud", str(port.speed)]
    say_where_reports_are(request.config, reports)
    deadline_s = check_deadline_s(check_options())
    try:
        run = subprocess.run(command, capture_output=True, text=True, timeout=deadline_s, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail(f"kvo-check on {address} still running after {deadline_s} s")
    report = None
    if reports["json"].exists():
        report = json.loads(reports["json"].read_text(encoding="utf-8"))
    return types.SimpleNamespace(address=address, status=run.returncode, out=run.stdout, err=run.stderr,
                                 report=report, reports=reports)


def attach_reports(check, record_property):
    for kind, path in check.reports.items():
        record_property(f"kvo-check {kind}", str(path))


def where(check):
    return f"(reports: {check.reports['json'].parent})"


def test_board_was_checked(check_run, record_property):
    """The board answered and every report was written; the rules' verdicts are the tests below."""
    attach_reports(check_run, record_property)
    print(check_run.out, end="")
    if check_run.report is None:
        pytest.fail(f"kvo-check on {check_run.address} wrote no report (status {check_run.status}): "
                    f"{check_run.err.strip()}")
    if check_run.report["error"] is not None:
        pytest.fail(f"no board checked on {check_run.address}: {check_run.report['error']} {where(check_run)}")
    failed_rules = check_run.report["failed"]
    worse = check_run.report.get("comparison", {}).get("worse", 0)
    if check_run.status not in (0, 1) or (check_run.status == 1 and failed_rules == 0 and worse == 0):
        pytest.fail(f"kvo-check ended with status {check_run.status}: {check_run.err.strip()} {where(check_run)}")


def test_rule(rule, check_run, record_property):
    """One rule's verdict from the report: a failed rule fails with its reason, one not run is skipped."""
    attach_reports(check_run, record_property)
    if check_run.report is None:
        pytest.fail(f"no report to read {rule} from (status {check_run.status})")
    verdicts = {entry["name"]: entry for entry in check_run.report["rules"]}
    if rule not in verdicts:
        pytest.fail(f"{rule} is not in kvo-check's report {where(check_run)}")
    verdict = verdicts[rule]
    if verdict["verdict"] == "not_run":
        pytest.skip(f"{rule} {verdict['detail']}")
    if verdict["verdict"] != "pass":
        pytest.fail(f"{rule}: {verdict['detail']} {where(check_run)}")


def test_against_the_run_before(check_run, record_property):
    """With --compare: each figure that got worse than in the report before, beyond the noise."""
    attach_reports(check_run, record_property)
    if option_value(check_options(), "compare") is None:
        pytest.skip("no --compare in KVO_CHECK_OPTIONS")
    if check_run.report is None or "comparison" not in check_run.report:
        pytest.fail(f"no comparison in kvo-check's report (status {check_run.status}): {check_run.err.strip()}")
    comparison = check_run.report["comparison"]
    worse = [f"{f['rule']} {f['figure']} {f['old']:.3f} -> {f['new']:.3f} (noise {f['noise']:.3f})"
             for f in comparison["figures"] if f["verdict"] == "worse"]
    if worse:
        pytest.fail(f"worse than {comparison['with']}: {'; '.join(worse)} {where(check_run)}")
