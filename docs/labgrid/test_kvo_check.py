"""kvo-check on a lab's board, as labgrid's pytest plugin runs it: one test per rule.

The board is the target's NetworkSerialPort, ser2net's telnet (RFC 2217) or raw accepter.
kvo-check runs once for the module, with its JUnit and JSON reports (and its HTML page, when this
kvo-check writes one) in pytest's temporary directory; each rule is then a test of its own that
reads its verdict from the JSON report and fails with the rule's reason. Where the reports are is
said at the end of pytest's summary, in each failure, and as properties of every test in
pytest's own --junitxml.

kvo-check comes from the PATH, or from KVO_CHECK when that names it; KVO_CHECK_OPTIONS adds
options of its own (--quick, --fresh, --tolerance 8), split as a shell splits them.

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
        subprocess.run([program, *check_options(), "--json", report, "--device", nowhere],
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
    try:
        run = subprocess.run(command, capture_output=True, text=True, timeout=CHECK_DEADLINE_S, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail(f"kvo-check on {address} still running after {CHECK_DEADLINE_S} s")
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
    if check_run.status not in (0, 1) or (check_run.status == 1 and failed_rules == 0):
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
