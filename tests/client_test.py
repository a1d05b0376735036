"""The client of examples/client: when it sends a request again, and what its command does."""

import json
import os
import subprocess

import pytest

from recorder import PROJECT
from rule_client import (ALARM_EVENT, CLASH_LIMIT, Answer, NoAnswer, Refused, Rule, RuleClient,
                         apply_steps, plan, read_entry, read_rules)

RULE = Rule(ALARM_EVENT, 3, alarm=16, record=10)
NIGHT = "5C4ED01E000000000000000000000003"


def entry(rule, method="quick"):
    """The rule as a recorder lists it."""
    source = f"CA3E7A000000000000000000C0DE{rule.channel:04}"
    source += "" if rule.alarm is None else f"{rule.alarm:X}"
    document = {"CreationMethod": method, "TimeProfile": rule.schedule}
    if rule.record is not None:
        document["ActionProfiles"] = {"actpf0": f"22222222223A7F09C2B14E6D58F0{rule.record:04X}"}
    event = {"EventID": str(rule.event), "SourceIds": {"id0": source}}
    return {"GUID": "33333333333A7F09C2B14E6D58F00003", "name": rule.name,
            "content": {"rule": document}, "event": [{"content": {"event_profile": event}}]}


def answer(code, text=""):
    return Answer(400 if code else 200, {}, json.dumps({"ret_code": code, "ret_mesg": text}).encode())


def listing(*rules):
    return Answer(200, {}, json.dumps({"ruleList": [entry(rule) for rule in rules]}).encode())


class ScriptedClient(RuleClient):
    """A client with prepared answers; an exception is a lost one."""

    pauses = (0, 0)

    def __init__(self, *answers):
        super().__init__("http://recorder/rule")
        self.answers = list(answers)

    def request(self, method, target="", body=None, headers=None):
        following = self.answers.pop(0)
        if isinstance(following, Exception):
            raise following
        assert (method == "GET") == (b"ruleList" in following.body)
        return following


ADDED = answer(0, "Add Rule successful")
CLASH = answer(-221, "Error add rule multicall reply fail")
DUPLICATE = answer(-911, "Warning chIdx=3, eventID=537001984 already added in quick mode rule list")
UNREADABLE = answer(-220, "Error add rule multicall reply Json format error")
NOT_ASKED = answer(-1001, "Error ROVA POST request /cfg/multicalls add event Rule fail")
NO_LIST = answer(-603, "Internal error get all rule list fail ret=-603")
NO_SCHEDULES = answer(-102, "Internal error get time profile guid fail ret=-102")
NOT_CHECKED = answer(-103, "Error check time profile [a\nb] fail ret=-103")
NO_SCHEDULE = answer(-104, "Error check time profile [AAAA] fail ret=-104")
NO_EVENT = answer(-102, "Error input Json no event object")
PAGE = Answer(500, {}, b"<html>")
TOO_LONG = Answer(413, {}, b"<html>")
NOT_THE_ENDPOINT = Answer(200, {}, b"null")
LOST = ConnectionResetError()
NIGHTLY = RULE._replace(schedule=NIGHT)


@pytest.mark.parametrize("rule, answers, outcome", [
    (RULE, [ADDED], True),
    (RULE, [CLASH] * CLASH_LIMIT + [ADDED], True),
    (RULE, [CLASH] * (CLASH_LIMIT + 1), Refused),
    (RULE, [CLASH, DUPLICATE, listing(RULE)], True),
    (RULE, [LOST, listing(RULE)], True),
    (RULE, [LOST, listing(), ADDED], True),
    (RULE, [LOST, listing(), LOST, listing(), LOST, listing()], NoAnswer),
    (RULE, [PAGE, listing(RULE)], True),
    (RULE, [UNREADABLE, listing(RULE)], True),
    (RULE, [NOT_ASKED, listing(), ADDED], True),
    (RULE, [NO_LIST, NO_SCHEDULES, ADDED], True),
    (NIGHTLY, [NOT_CHECKED, ADDED], True),
    (NIGHTLY, [NO_SCHEDULE], Refused),
    (RULE, [NO_EVENT], Refused),
    (RULE, [TOO_LONG], Refused),
    (RULE, [NOT_THE_ENDPOINT], Refused),
    (RULE, [DUPLICATE, listing(RULE)], False),
    (RULE, [DUPLICATE, listing(NIGHTLY)], False),
    (NIGHTLY, [DUPLICATE, listing(RULE, NIGHTLY)], False),
    (NIGHTLY, [DUPLICATE, listing(RULE)], Refused),
    (RULE, [DUPLICATE, listing(RULE._replace(alarm=10))], Refused),
    (RULE, [DUPLICATE, listing(RULE._replace(record=None))], Refused),
    (RULE, [DUPLICATE, listing(RULE._replace(record=3))], Refused),
    (RULE, [DUPLICATE, listing(RULE._replace(name="other"))], Refused),
])
def test_adding(rule, answers, outcome):
    client = ScriptedClient(*answers)
    if isinstance(outcome, bool):
        assert client.add(rule) is outcome
    else:
        pytest.raises(outcome, client.add, rule)
    assert not client.answers


def test_addresses():
    pytest.raises(OSError, RuleClient("https://127.0.0.1:1/rule").request, "GET")  # nothing listens
    for address in "127.0.0.1/rule", "ftp://recorder/rule", "http://admin:secret@recorder/rule":
        pytest.raises(ValueError, RuleClient, address)


def test_deletion_is_repeated():
    refused = answer(-306, "Request failed")
    deleted = answer(0, "Delete Rule successful")
    ScriptedClient(LOST, answer(-304, "<0> Error"), deleted).delete(["A"])
    pytest.raises(Refused, ScriptedClient(refused).delete, ["A"])


@pytest.mark.parametrize("other", [
    {}, {"event": [], "content": None}, entry(RULE, "manual"), entry(RULE) | {"event": [{}]},
    entry(RULE) | {"event": entry(RULE)["event"] * 2}])
def test_rules_made_otherwise_are_not_taken_for_quick_ones(other):
    listed = read_entry(other)
    assert not listed.quick or listed.rule is None


@pytest.fixture
def command(recorder, tmp_path):
    """Runs the command with a list of rules in rules.csv; returns its exit status and all that it
    prints."""
    host = "machine 127.0.0.1 login {0.user} password {0.password}".format(recorder)
    (tmp_path / ".netrc").write_text(host)
    (tmp_path / ".netrc").chmod(0o600)

    def run(*arguments, rules=""):
        (tmp_path / "rules.csv").write_text("event,channel,alarm,record,name,schedule\n" + rules,
                                            errors="surrogateescape")
        done = subprocess.run(
            [PROJECT / "examples/client/rule_client.py", *arguments], cwd=tmp_path, text=True,
            env={"HOME": str(tmp_path), "PATH": os.environ["PATH"], "RULE_URL": recorder.url},
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return done.returncode, done.stdout
    return run


def test_single_rules(command, recorder):
    add = ("add", "0x20020000", "3", "--alarm", "1", "--record", "5", "--name", "bell",
           "--schedule", NIGHT)
    assert command(*add) == (0, "added\n")
    assert command(*add) == (0, "kept: the rule is there\n")
    (listed,) = map(read_entry, recorder.client.list())
    assert listed.rule == Rule(ALARM_EVENT, 3, 1, 5, "bell", NIGHT)
    assert command("delete", listed.guid) == (0, "")
    assert not recorder.client.list()
    assert command("--user", "admin:wrong", "list") == (1, "rule_client: Authorized failed (-2)\n")


def test_applying_a_list(command, recorder):
    rules = ('0x20010000,3,,5,"a\u202eb, \u00e4",\n'
             f"0x20020000,10,16,,,{NIGHT}\n"
             "537264129,9,,,camera?,\n")
    refusal = "rules.csv:4: event 537264129 on channel 9, 'camera?': Error ch-9 GUID is NULL"
    assert command("apply", "rules.csv", "--dry-run", rules=rules)[1].endswith(
        "kept 0, added 3, replaced 0, deleted 0, refused 0\n")
    assert not recorder.client.list()
    for outcome in "kept 0, added 2", "kept 2, added 0":
        status, printed = command("apply", "rules.csv", rules=rules)
        assert status == 1 and refusal in printed
        assert f"{outcome}, replaced 0, deleted 0, refused 1\n" in printed
    assert "a?b, \u00e4" in command("list")[1]
    # A rule that cannot be replaced is still there, and so is one that is not in the file.
    changed = rules.replace(",5,", ",9,").split("\n")[0] + "\n"
    assert "refused 1" in command("apply", "rules.csv", rules=changed)[1]
    assert command("apply", "rules.csv", rules=changed.replace(",9,", ",,"))[0] == 0
    assert json.loads(command("list", "--json")[1]) == recorder.client.list()
    assert [(listed.rule.event, listed.rule.record) for listed in
            map(read_entry, recorder.client.list())] == [(ALARM_EVENT, None), (536936448, None)]
    assert command("apply", "rules.csv", "--delete-others")[0] == 0
    assert not recorder.client.list()


@pytest.mark.parametrize("rules, fault", [
    ("536936448\n", "rules.csv:2: not a number"),
    ("536936448,3,,,,,\n", "rules.csv:2: more cells"),
    ("536936448,-3\n", "rules.csv:2: not a number"),
    ("536936448,3,0\n", "rules.csv:2: event 537001984 needs"),
    ("537001984,3\n", "rules.csv:2: event 537001984 needs"),
    ("0x20010000,3\n\n536936448,3\n", "rules.csv:4: a second rule"),
    ("536936448,3,,,caf\udce9\n", "rules.csv: 'utf-8' codec"),
])
def test_a_list_with_a_fault_is_not_applied(rules, fault, command, recorder):
    status, printed = command("apply", "rules.csv", rules=rules + "536936448,4\n")
    assert status == 1 and fault in printed
    assert not recorder.client.list()


def test_what_is_interrupted_is_run_again(recorder, tmp_path, capsys, monkeypatch):
    class InterruptedClient(RuleClient):
        def add(self, rule):
            if rule.channel == 5:
                raise KeyboardInterrupt
            return super().add(rule)

    monkeypatch.setattr("sys.stderr.isatty", lambda: True)
    rows = "".join(f"536936448,{channel}\n" for channel in range(8))
    (tmp_path / "rules.csv").write_text("event,channel\n" + rows)
    interrupted = InterruptedClient(recorder.url, recorder.user, recorder.password)
    for client, status, outcome, progress in (
            (interrupted, 130, "kept 0, added 5", "[#########################               ] 5/8"),
            (recorder.client, 0, "kept 5, added 3", "[###################################     ] 7/8")):
        steps = plan(read_rules(tmp_path / "rules.csv"), client.list(), False)
        assert apply_steps(client, steps) == status
        printed = capsys.readouterr()
        assert outcome in printed.out and progress in printed.err
