"""Permissions records, allow-list predicates and the permission budget."""
import pytest

import quillet_core as qc

# ---------------------------------------------------------------- Permissions


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({}, (None, None, None, None)),
        ({"network_outbound": []}, ([], None, None, None)),
        ({"fs_write": ["out/**"]}, (None, None, ["out/**"], None)),
        ({"fs_read": [], "fs_write": None}, (None, [], None, None)),
        ({"network_outbound": ("a", "a", "")}, (["a", "a", ""], None, None, None)),
        ({"subprocess": False}, (None, None, None, False)),
        ({"subprocess": None}, (None, None, None, None)),
    ],
)
def test_constructor_keeps_absent_apart_from_empty(kwargs, expected):
    p = qc.Permissions(**kwargs)
    assert (p.network_outbound, p.filesystem_read, p.filesystem_write, p.subprocess) == expected


def test_positional_arguments_follow_parameter_order():
    p = qc.Permissions(None, None, ["w"], True)
    assert p.filesystem_write == ["w"] and p.filesystem_read is None and p.subprocess is True


@pytest.mark.parametrize(
    "value, message",
    [
        (0, "argument 'subprocess': 'int' object is not an instance of 'bool'"),
        (1, "argument 'subprocess': 'int' object is not an instance of 'bool'"),
        ("true", "argument 'subprocess': 'str' object is not an instance of 'bool'"),
    ],
)
def test_subprocess_takes_only_a_real_bool(value, message):
    with pytest.raises(TypeError) as raised:
        qc.Permissions(subprocess=value)
    assert str(raised.value) == message


def test_list_items_are_checked_in_parameter_order():
    with pytest.raises(TypeError, match=r"^argument 'fs_read': 'int' object is not an instance of 'str'$"):
        qc.Permissions(["ok"], ["a", 1], [2], 5)


def test_numpy_booleans_are_accepted_and_read_back_as_bool():
    numpy = pytest.importorskip("numpy", reason="numpy is an optional test dependency")
    for value in (numpy.bool_(True), numpy.bool_(False)):
        read_back = qc.Permissions(subprocess=value).subprocess
        assert type(read_back) is bool and read_back == bool(value)


def _numpy_lookalike(bool_method, name="bool_"):
    body = {"__module__": "numpy"}
    if bool_method is not None:
        body["__bool__"] = bool_method
    return type(name, (), body)()


def test_numpy_lookalikes_follow_the_bool_method_rule():
    assert qc.Permissions(subprocess=_numpy_lookalike(lambda self: True)).subprocess is True
    assert qc.Permissions(subprocess=_numpy_lookalike(lambda self: False, name="bool")).subprocess is False


@pytest.mark.parametrize("lookalike, error, message", [
    (_numpy_lookalike(lambda self: 1), TypeError, r"^argument 'subprocess': 'int' object is not an instance of 'bool'$"),
    (_numpy_lookalike(lambda self: None), TypeError, r"^argument 'subprocess': 'None' is not an instance of 'bool'$"),
    (_numpy_lookalike(lambda self: 1 / 0), ZeroDivisionError, None),
    (_numpy_lookalike(lambda self: (_ for _ in ()).throw(TypeError("inner"))), TypeError, r"inner"),
    (_numpy_lookalike(None), TypeError, r"does not define a '__bool__' conversion"),
    (_numpy_lookalike(lambda self: True, name="int8"), TypeError, r"'int8' object is not an instance of 'bool'"),
], ids=["returns int", "returns None", "raises", "raises TypeError", "no __bool__", "not a boolean type"])
def test_numpy_lookalikes_whose_bool_method_fails_are_refused(lookalike, error, message):
    with pytest.raises(error, match=message):
        qc.Permissions(subprocess=lookalike)


def test_getters_build_a_new_list_on_every_read():
    p = qc.Permissions(network_outbound=["a"])
    first = p.network_outbound
    first.append("b")
    assert p.network_outbound == ["a"]
    assert p.network_outbound is not p.network_outbound


@pytest.mark.parametrize("attribute", ["subprocess", "network_outbound", "filesystem_read", "filesystem_write", "other"])
def test_permissions_are_immutable(attribute):
    p = qc.Permissions(subprocess=True)
    with pytest.raises(AttributeError):
        setattr(p, attribute, None)
    with pytest.raises(AttributeError):
        delattr(p, attribute)


def test_instances_compare_by_identity():
    assert qc.Permissions() != qc.Permissions()


# ------------------------------------------------------------ allow-lists

PATH_CASES = [
    ("skills/data/x.json", ["skills/data/**"], True),
    ("skills/data", ["skills/data/**"], True),
    ("skills/data/", ["skills/data/**"], True),
    ("skills/database", ["skills/data/**"], False),
    ("Skills/data/x", ["skills/data/**"], False),
    ("C:\\work\\out\\a.txt", ["C:/work/out/**"], True),
    ("C:/work/out/a.txt", ["C:\\work\\out\\**"], True),
    ("a/../b", ["a/**", "a/../b"], False),
    ("notes..txt", ["notes..txt"], False),
    ("./data/x", ["data/**"], False),
    ("data//x", ["data/**"], True),
    ("/etc/passwd", ["/**"], True),
    ("", ["/**"], True),
    ("dir/x", ["dir/*"], False),
    ("dir/*", ["dir/*"], True),
    ("x", ["**"], False),
    ("", [""], True),
    ("anything", [], False),
    ("a\\b", ["a/b"], True),
    ("a/b", ["a\\**"], True),
    ("ab", ["a/**"], False),
    ("a/b", ["x", "", "a/**"], True),
    ("a.\\.b", ["a.\\.b"], True),
    ("data/x", ["data\\**"], True),
]


@pytest.mark.parametrize("request_path, allowed, expected", PATH_CASES)
def test_is_path_allowed(request_path, allowed, expected):
    assert qc.is_path_allowed(request_path, allowed) is expected


DOMAIN_CASES = [
    ("api.alpha.test", ["*.alpha.test"], True),
    ("a.b.alpha.test", ["*.alpha.test"], True),
    ("alpha.test", ["*.alpha.test"], True),
    ("badalpha.test", ["*.alpha.test"], False),
    ("API.alpha.test", ["*.alpha.test"], True),
    ("Alpha.test", ["alpha.test"], False),
    ("Alpha.test", ["*.alpha.test"], False),
    ("alpha.test.", ["alpha.test"], False),
    ("*", ["*"], True),
    ("alpha.test", ["*"], False),
    ("", ["*."], True),
    ("x.", ["*."], True),
    ("x.alpha.test", ["**.alpha.test"], False),
    ("anything", [], False),
    ("b.test", ["a.test", "", "*.b.test"], True),
    (".alpha.test", ["*.alpha.test"], True),
]


@pytest.mark.parametrize("domain, allowed, expected", DOMAIN_CASES)
def test_is_domain_allowed(domain, allowed, expected):
    assert qc.is_domain_allowed(domain, allowed) is expected


def test_predicates_compare_bytes_of_non_ascii_text_exactly():
    assert qc.is_path_allowed("données/é", ["données/**"]) is True
    assert qc.is_path_allowed("donne\u0301es/é", ["données/**"]) is False
    assert qc.is_domain_allowed("bücher.test", ["*.test"]) is True


# ------------------------------------------------------------------ budget


def violations(budget, skill, name="sk"):
    return [(v.skill_name, v.violation_type, v.requested)
            for v in qc.collect_permission_violations(budget, skill, name)]


def test_a_skill_requesting_nothing_passes_any_budget():
    for budget in (qc.Permissions(), qc.Permissions([], [], [], False)):
        assert qc.check_permission_budget(budget, qc.Permissions(), "sk") is None
        assert violations(budget, qc.Permissions(subprocess=False)) == []


def test_evaluation_order_and_messages():
    budget = qc.Permissions(network_outbound=["*.ok.test"], fs_write=["out/**"])
    skill = qc.Permissions(network_outbound=["api.ok.test", "evil.test"], fs_write=["out/a", "/etc/x"],
                           subprocess=True)
    assert violations(budget, skill, "my-skill") == [
        ("my-skill", "subprocess", "true"),
        ("my-skill", "network.outbound", "evil.test"),
        ("my-skill", "filesystem.write", "/etc/x"),
    ]
    with pytest.raises(PermissionError) as raised:
        qc.check_permission_budget(budget, skill, "my-skill")
    assert type(raised.value) is PermissionError
    assert raised.value.args == (
        "Permission denied: my-skill requires subprocess access, but project budget does not allow it",)


@pytest.mark.parametrize(
    "skill, message",
    [
        (qc.Permissions(network_outbound=["x.test"]),
         'Permission denied: s k requests network access to "x.test", '
         "which is not in the project's permission budget"),
        (qc.Permissions(fs_read=['a"b']),
         'Permission denied: s k requests filesystem read access to "a"b", '
         "which is not in the project's permission budget"),
        (qc.Permissions(fs_write=["w"]),
         'Permission denied: s k requests filesystem write access to "w", '
         "which is not in the project's permission budget"),
    ],
)
def test_refusal_messages(skill, message):
    with pytest.raises(PermissionError) as raised:
        qc.check_permission_budget(qc.Permissions(), skill, "s k")
    assert str(raised.value) == message


@pytest.mark.parametrize("budget_subprocess, refused", [(None, True), (False, True), (True, False)])
def test_subprocess_is_allowed_only_by_a_true_budget(budget_subprocess, refused):
    budget = qc.Permissions(subprocess=budget_subprocess)
    assert bool(violations(budget, qc.Permissions(subprocess=True))) is refused


@pytest.mark.parametrize(
    "requested, budget_list, refused",
    [
        ("*.alpha.test", ["*.alpha.test"], False),
        ("*.alpha.test", ["*.test"], False),
        ("*.alpha.test", ["alpha.test"], True),
        ("api.alpha.test", ["*.alpha.test"], False),
        ("api.alpha.test", None, True),
    ],
)
def test_requested_domains_are_plain_text(requested, budget_list, refused):
    budget = qc.Permissions(network_outbound=budget_list)
    assert bool(violations(budget, qc.Permissions(network_outbound=[requested]))) is refused


def test_read_and_write_lists_are_not_mixed_and_duplicates_count_each_time():
    budget = qc.Permissions(fs_write=["data/**"])
    skill = qc.Permissions(fs_read=["data/x", "data/x"], fs_write=["data/x"])
    assert violations(budget, skill) == [("sk", "filesystem.read", "data/x")] * 2


def test_same_object_as_budget_and_skill_refuses_only_dotdot_paths():
    p = qc.Permissions(["*.a.test", "b.test"], ["r/**", "r/../x"], ["w", "notes..txt"], True)
    assert violations(p, p, "") == [("", "filesystem.read", "r/../x"), ("", "filesystem.write", "notes..txt")]


def test_violation_attributes_are_read_only():
    (violation,) = qc.collect_permission_violations(qc.Permissions(), qc.Permissions(subprocess=True), "sk")
    assert violation.violation_type == "subprocess"
    with pytest.raises(AttributeError):
        violation.requested = "x"
    assert not hasattr(violation, "__dict__")
