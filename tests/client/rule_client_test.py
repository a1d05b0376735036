"""The client rule_client.py: when it sends a request again, and what its command does."""

import json

import pytest

from rule_client import (ALARM_EVENT, CLASH_LIMIT, Answer, NoAnswer, Refused, Rule, RuleClient, main,
                         plan, read_entry)

RULE = Rule(ALARM_EVENT, 3, alarm=16, record=10)
NIGHT = "5C4ED01E000000000000000000000003"


def entry(rule, method="quick"):
    """The rule as a recorder lists it."""
    source = f"CA3E7A000000000000000000C0DE{rule.channel:04}{rule.alarm:X}"
    document = {"CreationMethod": method, "TimeProfile": rule.schedule,
                "ActionProfiles": {"actpf0": f"22222222223A7F09C2B14E6D58F0{rule.record:04X}"}}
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
LOST = ConnectionResetError()
NIGHTLY = RULE._replace(schedule=NIGHT)


@pytest.mark.parametrize("rule, answers, outcome", [
    (RULE, [CLASH] * CLASH_LIMIT + [ADDED], True),
    (RULE, [CLASH] * (CLASH_LIMIT + 1), Refused),
    (RULE, [CLASH, DUPLICATE, listing(RULE)], True),
    (RULE, [LOST, listing(RULE)], True),
    (RULE, [LOST, listing(), LOST, listing(), LOST, listing()], NoAnswer),
    (RULE, [Answer(500, {}, b"<html>"), listing(RULE)], True),
    (RULE, [Answer(200, {}, b"null")], Refused),
    (RULE, [answer(-220, "Error add rule multicall reply Json format error"), listing(RULE)], True),
    (RULE, [answer(-1001, "Error ROVA POST request /cfg/multicalls fail"), listing(), ADDED], True),
    (RULE, [answer(-603, "Internal error get all rule list fail ret=-603"), ADDED], True),
    (RULE, [answer(-102, "Internal error get time profile guid fail ret=-102"), ADDED], True),
    (NIGHTLY, [answer(-103, "Error check time profile [a\nb] fail ret=-103"), ADDED], True),
    (NIGHTLY, [answer(-104, "Error check time profile [AAAA] fail ret=-104")], Refused),
    (RULE, [answer(-102, "Error input Json no event object")], Refused),
    (RULE, [DUPLICATE, listing(NIGHTLY)], False),
    (NIGHTLY, [DUPLICATE, listing(RULE, NIGHTLY)], False),
    (NIGHTLY, [DUPLICATE, listing(RULE)], Refused),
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
def test_rules_made_otherwise_are_left_alone(other):
    assert plan({}, [other], delete_others=True) == []


@pytest.fixture
def command(recorder, tmp_path, monkeypatch, capsys):
    """Runs the command with a list of rules in rules.csv, as on a terminal; returns its exit status and
    all that it prints. New files are private, as ~/.netrc must be, because the recorder's are."""
    login = "machine 127.0.0.1 login {0.user} password {0.password}".format(recorder)
    (tmp_path / ".netrc").write_text(login)
    monkeypatch.setattr("os.environ", {"HOME": str(tmp_path), "RULE_URL": recorder.url})
    monkeypatch.chdir(tmp_path)

    def run(*arguments, rules=""):
        (tmp_path / "rules.csv").write_text("event,channel,alarm,record,name,schedule\n" + rules)
        monkeypatch.setattr("sys.argv", ["rule_client", *arguments])
        monkeypatch.setattr("sys.stderr.isatty", lambda: True)
        return main(), "".join(capsys.readouterr())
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
    for outcome in "kept 0, added 2", "kept 2, added 0":
        status, printed = command("apply", "rules.csv", rules=rules)
        assert status == 1 and refusal in printed
        assert f"{outcome}, replaced 0, deleted 0, refused 1\n" in printed
    assert "a?b, \u00e4" in command("list")[1]
    # A rule that cannot be replaced is still there, and so is one that is not in the file.
    changed = rules.partition("\n")[0].replace(",5,", ",9,")
    assert "refused 1" in command("apply", "rules.csv", rules=changed)[1]
    assert json.loads(command("list", "--json")[1]) == recorder.client.list()
    assert {read_entry(listed).rule.record for listed in recorder.client.list()} == {5, None}
    assert command("apply", "rules.csv", "--delete-others")[0] == 0
    assert not recorder.client.list()


@pytest.mark.parametrize("rules, fault", [
    ("536936448\n", "rules.csv:2: not a number"),
    ("536936448,3,,,,,\n", "rules.csv:2: more cells"),
    ("537001984,3\n", "rules.csv:2: event 537001984 needs"),
    ("0x20010000,3\n\n536936448,3\n", "rules.csv:4: a second rule"),
])
def test_a_list_with_a_fault_is_not_applied(rules, fault, command, recorder):
    status, printed = command("apply", "rules.csv", rules=rules + "536936448,4\n")
    assert status == 1 and fault in printed
    assert not recorder.client.list()


def test_an_interrupted_command_says_what_is_left(command, monkeypatch):
    def interrupt(*_):
        raise KeyboardInterrupt

    monkeypatch.setattr(RuleClient, "add", interrupt)
    status, printed = command("apply", "rules.csv", rules="536936448,3\n536936448,4\n")
    assert status == 130 and "added 0, " in printed and "interrupted; 2 left" in printed
    assert "[ " in printed and "] 0/2" in printed  # the bar
