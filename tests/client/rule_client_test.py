"""Tests the client rule_client.py: when it sends a request again, what its command does, and that an
interrupted command loses no rule."""

import contextlib
import http.client
import itertools
import json
import signal
import socket
import ssl
import threading

import pytest

import rule_client
from rule_client import (ALARM_EVENT, Answer, NoAnswer, Refused, Rule, RuleClient, main,
                         read_entry)

RULE = Rule(ALARM_EVENT, 3, alarm=16, record=10)
NIGHT = "5C4ED01E000000000000000000000003"
GUID = "33333333333A7F09C2B14E6D58F00003"


def entry(rule, guid=GUID, action="RecordControl", method="quick"):
    """The rule as a recorder lists it."""
    source = f"CA3E7A000000000000000000C0DE{rule.channel:04}"
    source += f"{rule.alarm:X}" if rule.alarm is not None else ""
    document = {"CreationMethod": method, "TimeProfile": rule.schedule}
    listed = {"GUID": guid, "name": rule.name, "content": {"rule": document},
              "event": [{"content": {"event_profile": {"EventID": str(rule.event),
                                                       "SourceIds": {"id0": source}}}}]}
    if rule.record is not None:
        document["ActionProfiles"] = {"actpf0": f"22222222223A7F09C2B14E6D58F0{rule.record:04X}"}
        listed["action"] = [{"content": {"action_profile": {"ActionName": action}}}]
    return listed


def answer(code, text=""):
    return Answer(400 if code else 200, {}, json.dumps({"ret_code": code, "ret_mesg": text}).encode())


def listing(*entries):
    return Answer(200, {}, json.dumps({"ruleList": entries}).encode())


class ScriptedClient(RuleClient):
    """A client with prepared answers. An exception stands for an answer that is lost."""

    def __init__(self, *answers):
        super().__init__("http://recorder/rule")
        self.answers = list(answers)

    def request(self, method, target="", body=None, headers=None):
        following = self.answers.pop(0)
        if isinstance(following, Exception):
            raise following
        assert method == "GET" or b"ruleList" not in following.body
        return following


@pytest.fixture(autouse=True)
def pauses(monkeypatch):
    """Replaces the pauses between attempts by a list of their lengths, so that no test waits."""
    pauses = []
    monkeypatch.setattr("time.sleep", pauses.append)
    return pauses


ADDED = answer(0, "Add Rule successful")
CLASH = answer(-221, "Error add rule multicall reply fail")
DUPLICATE = answer(-911, "Warning chIdx=3, eventID=537001984 already added in quick mode rule list")
LOST = ConnectionResetError()
NIGHTLY = RULE._replace(schedule=NIGHT)
HERE = listing(entry(RULE))


@pytest.mark.parametrize("rule, answers, outcome, slept", [
    (RULE, [CLASH] * 50 + [ADDED], True, []),
    (RULE, [CLASH] * 51, Refused, []),
    (RULE, [CLASH, DUPLICATE, HERE], True, []),
    (RULE, [LOST, HERE], True, []),
    (RULE, [LOST, listing()] * 5, NoAnswer, [1, 2, 4, 8]),
    (RULE, [http.client.IncompleteRead(b""), HERE], True, []),
    (RULE, [http.client.RemoteDisconnected(), HERE], True, []),
    (RULE, [ssl.SSLEOFError(), HERE], True, []),
    (RULE, [ssl.SSLCertVerificationError()], NoAnswer, []),
    (RULE, [socket.gaierror()], NoAnswer, []),
    (RULE, [http.client.BadStatusLine("SSH")], NoAnswer, []),
    (RULE, [Answer(500, {}, b"<html>"), HERE], True, []),
    (RULE, [Answer(499, {}, b"<html>")], Refused, []),
    (RULE, [Answer(200, {}, b"null")], Refused, []),
    (RULE, [answer(-4, "Internal error"), listing(), DUPLICATE, HERE], True, [1]),
    (RULE, [answer(-220, "Error add rule multicall reply Json format error"), HERE], True, []),
    (RULE, [answer(-1001, "Error ROVA POST request /cfg/multicalls fail"), listing(), ADDED], True, [1]),
    (RULE, [answer(-1201, "Request failed"), ADDED], True, [1]),
    (RULE, [answer(-601, "Internal error get all rule list fail ret=-601"), ADDED], True, [1]),
    (RULE, [answer(-602, "Internal error get all rule list fail ret=-602"), ADDED], True, [1]),
    (RULE, [answer(-603, "Internal error get all rule list fail ret=-603"), ADDED], True, [1]),
    (RULE, [answer(-603, ""), DUPLICATE, HERE], False, [1]),
    (RULE, [answer(-102, "Internal error get time profile guid fail ret=-102"), ADDED], True, [1]),
    (NIGHTLY, [answer(-103, "Error check time profile [a\nb] fail ret=-103"), ADDED], True, [1]),
    (NIGHTLY, [answer(-104, "Error check time profile [AAAA] fail ret=-104")], Refused, []),
    (RULE, [answer(-102, "Error input Json no event object")], Refused, []),
    (RULE, [DUPLICATE, listing(entry(NIGHTLY))], False, []),
    (NIGHTLY, [DUPLICATE, listing(entry(RULE), entry(NIGHTLY))], False, []),
    (NIGHTLY, [DUPLICATE, HERE], Refused, []),
    (RULE, [DUPLICATE, listing(entry(RULE._replace(name="other")))], Refused, []),
    (RULE, [DUPLICATE, listing(entry(RULE, method="manual"))], Refused, []),
])
def test_adding(rule, answers, outcome, slept, pauses):
    client = ScriptedClient(*answers)
    if isinstance(outcome, bool):
        assert client.add(rule) is outcome
    else:
        pytest.raises(outcome, client.add, rule)
    assert not client.answers
    assert pauses == slept


def test_deletion_is_repeated(pauses):
    refused = answer(-306, "Request failed")
    deleted = answer(0, "Delete Rule successful")
    ScriptedClient(LOST, answer(-304, "<0> Error"), answer(-305, "<0> Error"), deleted).delete(["A"])
    assert pauses == [1, 2, 4]
    pytest.raises(Refused, ScriptedClient(refused).delete, ["A"])
    in_two = ScriptedClient(deleted, deleted)
    in_two.delete(["A"] * 51)
    assert not in_two.answers


def test_addresses():
    for address in ("127.0.0.1/rule", "ftp://recorder/rule", "http:///rule", "http://admin:secret@recorder/",
                    "http://recorder:x/rule", "http://recorder/r\u00fcle"):
        pytest.raises(ValueError, RuleClient, address)


def cut(listed, *path, value):
    """Returns the entry with another value at that path."""
    inner = listed
    for name in path[:-1]:
        inner = inner[name]
    inner[path[-1]] = value
    return listed


SOURCES = ("event", 0, "content", "event_profile", "SourceIds")
FOREIGN = [
    {}, [], "text", None, {"event": [], "content": None}, {"GUID": [], "name": {}},
    cut(entry(RULE), "GUID", value=[GUID]),
    entry(RULE, action="Siren"), cut(entry(RULE), "event", value=entry(RULE)["event"] * 2),
    cut(entry(RULE), *SOURCES, value={"id0": GUID, "id1": GUID}), cut(entry(RULE), *SOURCES, value="text"),
    cut(entry(RULE), *SOURCES[:-1], "EventID", value=1e999), cut(entry(RULE), "name", value=["a"]),
    cut(entry(RULE), "name", value=""), cut(entry(RULE), "name", value="\ud800"),
    cut(entry(RULE), "name", value="\0"), cut(entry(RULE), "content", "rule", "TimeProfile", value=["a"]),
    cut(entry(RULE), "content", "rule", "ActionProfiles", value={"a": GUID, "b": GUID}),
    cut(entry(RULE), "action", value=entry(RULE)["action"] * 2), cut(entry(RULE), "action", value=[[]] * 2),
    cut(entry(RULE), "action", 0, "content", "action_profile", "TargetIds", value={"id0": "", "id1": ""}),
]


@pytest.mark.parametrize("foreign", FOREIGN, ids=range(len(FOREIGN)))
def test_what_no_rule_describes(foreign):
    assert read_entry(foreign).rule is None
    assert not rule_client.plan({}, [foreign], delete_others=True)


def test_entries():
    rules = [RULE, Rule(536936448, 12, name="a\r\nb, \"c\""), RULE._replace(channel=12, record=0)]
    assert [read_entry(entry(rule)).rule for rule in rules] == rules
    without_action = entry(RULE)
    del without_action["action"]  # a recorder need not list it
    assert read_entry(without_action) == (GUID, "clientRule", True, RULE)
    assert not read_entry(entry(RULE, method="manual")).quick


class Killed(BaseException):
    """Stands for the end of the process: nothing more is sent."""


# Faults after which the recorder answers nothing until the next run, and the messages about them.
TOLD = {Killed: "after an interrupted run: put back event 536936448 on channel 3 records channel 4, 'old'\n",
        ConnectionRefusedError: "deleted until the next run: 536936448,3,,RecordControl,4,old,\n"}


class Model:
    """A recorder in memory, which can interrupt its client at a request."""

    def __init__(self, rules):
        self.rules = {}
        self.count = itertools.count(1)
        self.fault = self.when = self.at = None
        self.dead = False
        self.requests = []
        for rule in rules:
            self.insert(rule)

    def insert(self, rule):
        self.rules[f"{next(self.count):032}"] = rule

    def request(self, method, target="", body=None, headers=None):
        due = len(self.requests) == self.at
        self.requests.append((method, body))
        if self.dead:
            raise self.fault
        if due and self.when == "before":
            self.fail()
        reply = self.reply(method, json.loads(body or "0"))
        if due and self.when == "after":
            self.fail()
        return reply

    def fail(self):
        self.dead = self.fault in TOLD
        raise self.fault

    def reply(self, method, document):
        if method == "GET":
            return listing(*(entry(rule, guid) for guid, rule in self.rules.items()))
        if method == "DELETE":
            for guid in document["ruleGUID"]:
                self.rules.pop(guid, None)
            return answer(0)
        event = document["rule"]["event"][0]
        camera = event["camera"][0]
        schedule = document["rule"].get("timeprofileGUID", "")
        rule = Rule(event["eventID"], camera["chIdx"], camera.get("alarm", [None])[0],
                    document["rule"].get("action", [{"chIdx": [None]}])[0]["chIdx"][0],
                    document["rule"]["ruleName"], schedule)
        if rule.channel == 9:
            return answer(-200, "Error ch-9 GUID is NULL")
        if schedule not in ("", NIGHT):
            return answer(-104, f"Error check time profile [{schedule}] fail ret=-104")
        if any(rule[:2] == other[:2] for other in self.rules.values()):
            return DUPLICATE
        if rule.name == "unstorable":
            return CLASH
        self.insert(rule)
        return ADDED


@pytest.fixture
def command(tmp_path, monkeypatch, capsys):
    """Returns a function that runs the command with a list of rules in rules.csv, and returns its exit
    status, output and errors."""
    monkeypatch.setattr("os.environ", {"HOME": str(tmp_path), "RULE_URL": "http://recorder/rule"})
    monkeypatch.chdir(tmp_path)

    def run(*arguments, rules="", columns="event,channel,alarm,record,name,schedule\n"):
        (tmp_path / "rules.csv").write_bytes((columns + rules).encode("utf-8", "surrogateescape"))
        monkeypatch.setattr("sys.argv", ["rule_client", *arguments])
        for stream in "stdout", "stderr":
            monkeypatch.setattr(f"sys.{stream}.isatty", lambda: run.on_terminal)
        status = main()
        return (status, *capsys.readouterr())
    run.on_terminal = False
    return run


@pytest.fixture
def model(monkeypatch):
    """Returns a function that makes the command talk to a recorder in memory with the given rules."""
    def use(*rules):
        model = Model(rules)
        monkeypatch.setattr(RuleClient, "request", lambda client, *request: model.request(*request))
        return model
    return use


OLD = [Rule(536936448, 3, record=4, name="old"), Rule(536936448, 4, name="also old"),
       Rule(536936448, 5, name="kept"), Rule(536936448, 6, name="other")]
LIST = f"536936448,3,,5,new,\n536936448,4,,,unstorable,\n536936448,5,,,kept,\n536936448,7,,,,{NIGHT}\n"
WANTED = {Rule(536936448, 3, record=5, name="new"), OLD[1], OLD[2], Rule(536936448, 7, schedule=NIGHT)}


@pytest.mark.parametrize("delete_others", [[], ["--delete-others"]], ids=["", "deleting"])
@pytest.mark.parametrize("when", ["before", "after"])
@pytest.mark.parametrize("fault", [*TOLD, KeyboardInterrupt, ConnectionResetError])
def test_an_interrupted_command_loses_no_rule(fault, when, delete_others, command, model, monkeypatch):
    monkeypatch.setattr(rule_client, "MAX_CLASHES", 1)
    wanted = WANTED if delete_others else WANTED | {OLD[3]}
    told = ""
    for at in itertools.count():
        recorder = model(*OLD)
        recorder.fault, recorder.when, recorder.at = fault, when, at
        try:
            status, _, errors = command("apply", "rules.csv", *delete_others, rules=LIST)
            told += errors
            if fault is KeyboardInterrupt and len(recorder.requests) > at:
                assert status == 130
        except Killed:
            pass
        if len(recorder.requests) <= at:
            break
        recorder.dead, recorder.at = False, None
        status, _, errors = command("apply", "rules.csv", *delete_others, rules=LIST)
        told += errors
        assert set(recorder.rules.values()) == wanted and len(recorder.rules) == len(wanted), at
        assert status == 1 and "'unstorable': Error add rule multicall reply fail (-221); put back" in errors
        assert not rule_client.Applier(RuleClient("http://recorder/rule")).missing()
    assert at > 12 and TOLD.get(fault, "") in told and "lost" not in told


def test_a_rule_that_cannot_be_put_back_is_named(command, model, tmp_path):
    """The new rule is refused, and meanwhile the recorder loses the camera that the old rule records."""
    recorder = model(*OLD)
    reply = recorder.reply

    def refuse(method, document):
        if method == "POST" and document["rule"]["ruleName"] == "also old":
            return answer(-211, "Error recording act ch-4 GUID is NULL")
        return reply(method, document)

    recorder.reply = refuse
    status, output, errors = command("apply", "rules.csv", rules=LIST)
    assert (status, output) == (1, "kept 1, added 1, replaced 1, deleted 0, refused 1\n")
    assert "lost, because it is refused (Error recording act ch-4 GUID is NULL (-211)): " \
        "536936448,4,,,,also old," in errors
    assert [path.name for path in (tmp_path / ".local/state/rule_client").iterdir()] == \
        ["http%3A%2F%2Frecorder%2Frule.csv"]


@pytest.mark.parametrize("name", ["old", "twin"])
def test_two_rules_in_one_place(name, command, model):
    recorder = model(OLD[0], OLD[0]._replace(name=name))
    assert "put back" in command("apply", "rules.csv", rules="536936448,3,,,unstorable,\n")[2]
    # A recorder accepts only one of the two again.
    assert list(recorder.rules.values()) == [OLD[0]]
    recorder.insert(OLD[0]._replace(name=name))
    assert "replaced 1" in command("apply", "rules.csv", rules="536936448,3,,4,old,\n")[1]
    assert list(recorder.rules.values()) == [OLD[0]]


@pytest.mark.parametrize("other", [lambda recorder: recorder.insert(RULE),
                                   lambda recorder: recorder.rules.clear()], ids=["creates", "deletes"])
def test_two_clients_at_once(other, command, model):
    """Another client creates the same rule at the same moment, or deletes it."""
    recorder = model()
    reply = recorder.reply

    def interfere(method, document):
        answered = reply(method, document)
        if method == "POST":
            recorder.reply = reply
            other(recorder)
        return answered

    recorder.reply = interfere
    assert command("apply", "rules.csv", rules="537001984,3,16,10,,\n") == \
        (0, "kept 0, added 1, replaced 0, deleted 0, refused 0\n", "")
    assert list(recorder.rules.values()) == [RULE]


HEAD = "event,channel,alarm,record,name,schedule\n"
FAULTS = [
    ("", "", "rules.csv:1: not event, channel and any of alarm, action"),
    ("", "event;channel\n", "rules.csv:1: not event, channel"),
    ("", "event,alarm\n", "rules.csv:1: not event, channel"),
    ("", "event,channel,event\n", "rules.csv:1: not event, channel"),
    ("536936448\n", HEAD, "rules.csv:2: not a number from 0: ''"),
    ("0x,3\n", HEAD, "rules.csv:2: not a number from 0: '0x'"),
    ("-1,3\n", HEAD, "rules.csv:2: not a number"),
    ("536936448,3,,,,,\n", HEAD, "rules.csv:2: more cells than columns"),
    ("537001984,3\n", HEAD, "rules.csv:2: event 537001984 needs an alarm input"),
    ("536936448,3,0\n", HEAD, "rules.csv:2: event 537001984 needs an alarm input"),
    ("0x20010000,3,,,\"a\nb\"\n\n536936448,3\n", HEAD, "rules.csv:5: a second rule for event 536936448"),
    ("1,1\n1,2,,,Caf\udce9\n", HEAD, "rules.csv:3: 'utf-8' codec can't decode byte 0xe9"),
    ("1,1\n1,2,,,\"open\n1,3\n", HEAD, "rules.csv:3: unexpected end of data; close each quote, and save it"),
    ("1,1,Siren,2\n", "event,channel,action,record\n", "rules.csv:2: 'Siren' is not an action"),
    ("1,1,RecordControl\n", "event,channel,action,record\n", "rules.csv:2: 'RecordControl' is not an"),
    ("1,1,,,a\0b\n", HEAD, "rules.csv:2: "),
]


@pytest.mark.parametrize("rules, columns, fault", FAULTS)
def test_a_list_with_a_fault_is_not_applied(rules, columns, fault, command, model):
    recorder = model()
    status, output, errors = command("apply", "rules.csv", rules=rules, columns=columns)
    assert (status, output) == (2, "") and errors.startswith(f"rule_client: {fault}")
    assert not [method for method, _ in recorder.requests if method != "GET"]


def test_an_empty_list(command, model):
    recorder = model(RULE)
    assert command("apply", "rules.csv") == (0, "kept 0, added 0, replaced 0, deleted 0, refused 0\n", "")
    status, output, errors = command("apply", "rules.csv", "--delete-others")
    assert (status, output) == (2, "") and "--force does that" in errors and recorder.rules
    status, output, _ = command("apply", "rules.csv", "--delete-others", "--force")
    assert "deleted 1" in output and not recorder.rules


def test_a_dry_run_asks(command, model):
    recorder = model(*OLD)
    rules = LIST + "536936448,9,,,,\n"
    before = dict(recorder.rules)
    assert command("apply", "rules.csv", "--dry-run", "--delete-others", rules=rules) == (1, """\
deleted  00000000000000000000000000000004: event 536936448 on channel 6, 'other'
replaced rules.csv:2: event 536936448 on channel 3 records channel 5, 'new'
replaced rules.csv:3: event 536936448 on channel 4, 'unstorable'
kept     rules.csv:4: event 536936448 on channel 5, 'kept'
added    rules.csv:5: event 536936448 on channel 7, 'clientRule', schedule 5C4ED01E000000000000000000000003
refused  rules.csv:6: event 536936448 on channel 9, 'clientRule': Error ch-9 GUID is NULL (-200)
kept 1, added 1, replaced 2, deleted 1, refused 1
""", "")
    missing = f"536936448,3,,,,{GUID}\n"
    assert command("apply", "rules.csv", "--dry-run", rules=missing)[1].startswith("refused  rules.csv:2: ")
    assert recorder.rules == before
    # If the new rule is refused, the rule in its place stays.
    status, _, errors = command("apply", "rules.csv", rules=missing)
    assert status == 1 and recorder.rules == before
    assert errors == ("rules.csv:2: event 536936448 on channel 3, 'clientRule', schedule " + GUID + ": Error "
                      f"check time profile [{GUID}] fail ret=-104 (-104); the rule that was there stays\n")


def test_there_and_back(command, model):
    rules = [RULE, Rule(536936448, 4, record=0, name="a\r\nb, \"c\" \x1b[2J", schedule=NIGHT)]
    recorder = model(*rules, RULE._replace(name="second"))
    listed = [entry(rule, guid) for guid, rule in recorder.rules.items()]
    recorder.reply = lambda *_: listing(*listed, *FOREIGN[:5], entry(RULE, "2" * 32, action="Siren"))
    columns = "event,channel,alarm,action,record,name,schedule\n"
    lines = f'536936448,4,,RecordControl,0,"a\r\nb, ""c"" \x1b[2J",{NIGHT}\n' \
        "537001984,3,16,RecordControl,10,clientRule,\n"
    left_out = [f"left out: {3:032} 'second'", *["left out:  ''"] * 5, f"left out: {'2' * 32} 'clientRule'"]
    status, output, errors = command("export", "-")
    assert (status, output, errors.splitlines()) == (0, columns + lines, left_out)
    assert command("export", "out.csv")[:2] == (0, "")
    with open("out.csv", newline="", encoding="utf-8") as file:
        assert file.read() == columns + lines
    del recorder.reply, recorder.rules[f"{3:032}"]
    assert command("apply", "out.csv", "--delete-others")[1].startswith("kept 2, added 0")
    assert [method for method, _ in recorder.requests[-1:]] == ["GET"]
    command.on_terminal = True
    assert '4,,RecordControl,0,"a??b, ""c"" ?[2J",' in command("export", "-")[1]
    assert command("apply", "out.csv")[2] == "\r\033[K1 of 2\r\033[K2 of 2\r\033[K"


def test_deleting(command, model):
    recorder = model(*OLD)
    guids = list(recorder.rules)
    assert command("delete", guids[0], guids[0]) == (0, "deleted 1 of 1\n", "")
    assert command("delete", *guids[:2]) == (1, "deleted 1 of 2\n", f"there is no rule {guids[0]}\n")
    recorder.reply = lambda method, _, reply=recorder.reply: reply(method, _) if method == "GET" else (
        answer(-306, "Request failed"))
    assert command("delete", guids[2]) == (1, "deleted 0 of 1\n", "rule_client: Request failed (-306)\n")


@pytest.mark.parametrize("arguments, variables, netrc, used", [
    (["--user", "bob:a:b"], {"RULE_USER": "x", "RULE_PASSWORD": "y"}, "bob c", ("bob", "a:b")),
    (["--user", "bob"], {"RULE_PASSWORD": "y"}, "bob c", ("bob", "y")),
    (["--user", "bob"], {}, "bob c", ("bob", "c")),
    (["--user", "bob"], {}, "ann c", ("bob", "typed")),
    ([], {"RULE_USER": "ann", "RULE_PASSWORD": "y"}, "", ("ann", "y")),
    ([], {}, "ann c", ("ann", "c")),
    ([], {}, "", (None, "")),
    ([], {}, "ann c elsewhere", (None, "")),
])
def test_credentials(arguments, variables, netrc, used, tmp_path, monkeypatch):
    monkeypatch.setattr("os.environ", {"HOME": str(tmp_path), **variables})
    monkeypatch.setattr("sys.stdin.isatty", lambda: True)
    monkeypatch.setattr("getpass.getpass", lambda prompt: "typed" if prompt == "Password of bob: " else "")
    if netrc:
        user, password, host = (netrc + " recorder").split()[:3]
        (tmp_path / ".netrc").write_text(f"machine {host} login {user} password {password}")
        (tmp_path / ".netrc").chmod(0o600)
    with pytest.raises(SystemExit):
        rule_client.parse_arguments(["list"])
    options = rule_client.parse_arguments([*arguments, "--url", "http://recorder/rule", "list"])
    assert rule_client.find_login(options) == used


@pytest.mark.parametrize("arguments, status, printed", [
    (["--version"], 0, f"rule_client {rule_client.VERSION}\n"),
    (["--help"], 0, "{list,add,delete,export,apply}"),
    *(([name, "--help"], 0, f"Example: rule_client.py {name}")
      for name in ("list", "add", "delete", "export", "apply")),
    ([], 2, "the following arguments are required: command"),
    (["list", "--unknown"], 2, "unrecognized arguments"),
])
def test_usage(arguments, status, printed, command, capsys):
    with pytest.raises(SystemExit) as end:
        command(*arguments)
    assert end.value.code == status and printed in capsys.readouterr()[status // 2]


@pytest.mark.parametrize("arguments, errors", [
    (["--url", "recorder/rule", "list"], "not the address of a recorder: http"),
    (["add", "x", "3"], "not a number from 0: 'x'"),
    (["add", "1", "3", "--name", "\ud800"], "'utf-8' codec can't encode"),
    (["apply", "missing.csv"], "[Errno 2] No such file or directory: 'missing.csv'"),
    (["export", "missing/a.csv"], "[Errno 2] No such file or directory: 'missing/a.csv'"),
])
def test_wrong_use(arguments, errors, command, model):
    model()
    status, output, printed = command(*arguments)
    assert (status, output) == (2, "") and printed.startswith(f"rule_client: {errors}")


def test_interrupts(command, monkeypatch):
    def interrupt(*_):
        signal.raise_signal(signal.SIGTERM)

    monkeypatch.setattr(RuleClient, "request", interrupt)
    assert command("list")[0] == 130
    handlers = [signal.getsignal(number) for number in (signal.SIGTERM, signal.SIGHUP)]
    assert handlers == [signal.default_int_handler] * 2
    monkeypatch.setattr(RuleClient, "list", lambda _: [])
    status, output, errors = command("apply", "rules.csv", rules="536936448,3\n536936448,4\n")
    assert status == 130 and "added 0, " in output and "interrupted; 2 left, run it again" in errors


def test_a_recorder_that_is_away(command, monkeypatch, pauses):
    def refuse(*_):
        raise ConnectionRefusedError(111, "Connection\x1brefused")

    monkeypatch.setattr(RuleClient, "request", refuse)
    assert command("list") == (1, "", "rule_client: recorder: Connection?refused\n")
    command.on_terminal, pauses[:] = True, []
    status, output, errors = command("list")
    assert (status, output, pauses) == (1, "", [1, 2, 4, 8])
    assert errors == "".join(f"\r\033[Krecorder: Connection?refused; again in {seconds} s"
                             for seconds in pauses) + "\r\033[Krule_client: recorder: Connection?refused\n"


def serve(head, endless=b""):
    """Answers one connection with `head` and then `endless` again and again; returns the address."""
    def answer_one():
        connection, _ = listener.accept()
        with listener, connection, contextlib.suppress(OSError):
            connection.recv(65536)
            connection.sendall(head)
            while endless:
                connection.sendall(endless)

    listener = socket.create_server(("127.0.0.1", 0))
    threading.Thread(target=answer_one, daemon=True).start()
    return "127.0.0.1:{}".format(listener.getsockname()[1])


OK = b"HTTP/1.1 200 OK\r\n"


CONTINUE = b"HTTP/1.1 100 Continue\r\n\r\n"


@pytest.mark.parametrize("scheme, head, endless, reason", [
    ("http", b"", CONTINUE, "an answer of more than 300000 bytes"),
    ("http", OK + b"\r\n", 4096 * b"x", "an answer of more than 300000 bytes"),
    ("http", OK + b"Transfer-Encoding: chunked\r\n\r\n-5\r\n", b"", "read length must be"),
    ("http", b"SSH-2.0-\x1b[2J\r\n", b"", "SSH-2.0-?[2J"),
    ("https", OK + b"\r\n", b"", "[SSL: WRONG_VERSION_NUMBER]"),
])
def test_bad_servers(scheme, head, endless, reason, monkeypatch, pauses, command):
    monkeypatch.setattr(rule_client, "MAX_ANSWER_SIZE", 300000)
    address = serve(head, endless)
    status, output, errors = command("--url", f"{scheme}://{address}/rule", "list")
    assert (status, output) == (1, "") and errors.startswith(f"rule_client: {address}: {reason}"), errors
    assert not pauses


@pytest.mark.parametrize("head, endless, failure", [
    (b"", CONTINUE, TimeoutError), (OK + b"\r\n", 4096 * b"x", TimeoutError),
    (OK + b"Content-Length: 9\r\n\r\n{}", b"", http.client.IncompleteRead),
    (OK + b"Content-Length: 99999999999999999\r\n\r\n{}", b"", http.client.IncompleteRead),
])
def test_answers_without_an_end(head, endless, failure, monkeypatch):
    monkeypatch.setattr(rule_client, "MAX_ANSWER_SIZE", 10 ** 12)
    client = RuleClient(f"http://{serve(head, endless)}/rule", timeout=0.2 if endless else 60)
    pytest.raises(failure, client.request, "GET")


@pytest.mark.parametrize("text", [b'{"ruleList": [Infinity]}', b'{"ruleList": [', b"[" * 100000, b"\xff"])
def test_lists_that_are_not_json(text):
    pytest.raises(Refused, ScriptedClient(Answer(200, {}, text)).list)


def test_on_the_host_recorder(command, recorder, tmp_path, monkeypatch):
    # The recorder has set the umask, so the new file is private, as ~/.netrc must be.
    login = "machine 127.0.0.1 login {0.user} password {0.password}".format(recorder)
    (tmp_path / ".netrc").write_text(login)
    monkeypatch.setenv("RULE_URL", recorder.url)
    add = ("add", "0x20020000", "3", "--alarm", "1", "--record", "5", "--name", "bell", "--schedule", NIGHT)
    assert command(*add) == (0, "added\n", "")
    assert command(*add) == (0, "kept: the rule is there\n", "")
    (listed,) = map(read_entry, recorder.client.list())
    assert listed[1:] == ("bell", True, Rule(ALARM_EVENT, 3, 1, 5, "bell", NIGHT))
    assert json.loads(command("list", "--json")[1]) == recorder.client.list()
    rules = ("537001984,3,2,,,\n" '0x20010000,3,,5,"a\u202eb, \u00e4",\n' "537264129,9,,,camera?,\n")
    refusal = "rules.csv:4: event 537264129 on channel 9, 'camera?': Error ch-9 GUID is NULL"
    status, output, errors = command("apply", "rules.csv", "--dry-run", rules=rules)
    assert status == 1 and "added 1, replaced 1, deleted 0, refused 1\n" in output and refusal in output
    assert len(recorder.client.list()) == 1
    for outcome in "kept 0, added 1, replaced 1", "kept 2, added 0, replaced 0":
        status, output, errors = command("apply", "rules.csv", rules=rules)
        assert (status, output) == (1, f"{outcome}, deleted 0, refused 1\n") and errors.startswith(refusal)
    line = next(line for line in command("list")[1].splitlines() if "\u00e4" in line)
    assert line[32:] == "  536936448       3            5 5C4ED01E000000000000000000000001 a?b, \u00e4"
    assert command("export", "out.csv") == (0, "", "")
    assert command("apply", "out.csv", "--delete-others")[:2] == \
        (0, "kept 2, added 0, replaced 0, deleted 0, refused 0\n")
    assert command("--user", "admin:wrong", "list") == (1, "", "rule_client: Authorized failed (-2)\n")
