"""The module boundary: registration, signatures, argument binding and conversion."""
import inspect

import pytest

import quillet_core as qc

FUNCTIONS = {
    "check_permission_budget": ("budget", "skill_perms", "skill_name"),
    "collect_permission_violations": ("budget", "skill_perms", "skill_name"),
    "is_domain_allowed": ("domain", "allowed_domains"),
    "is_path_allowed": ("requested_path", "allowed_paths"),
    "verify_integrity": ("data", "expected_integrity"),
    "extract_tarball": ("data", "dest"),
    "resolve_version": ("available", "range"),
    "read_lockfile": ("path",),
    "write_lockfile": ("path", "json_content"),
}


def test_all_lists_the_eleven_names_in_registration_order():
    assert qc.__all__ == ["Permissions", "PermissionViolation", *FUNCTIONS]
    for name in qc.__all__:
        assert hasattr(qc, name)


@pytest.mark.parametrize("name, params", FUNCTIONS.items())
def test_functions_expose_their_text_signature_and_are_bound_to_the_module(name, params):
    function = getattr(qc, name)
    assert tuple(inspect.signature(function).parameters) == params
    assert function.__doc__ is None
    assert function.__text_signature__ == "(" + ", ".join(params) + ")"
    assert function.__self__ is qc
    assert function.__module__ == "quillet_core"


def test_permissions_signature_has_four_optional_parameters():
    signature = inspect.signature(qc.Permissions)
    assert str(signature) == "(network_outbound=None, fs_read=None, fs_write=None, subprocess=None)"
    assert qc.PermissionViolation.__doc__ == ""


@pytest.mark.parametrize("cls", [qc.Permissions, qc.PermissionViolation])
def test_classes_are_final_dictless_and_report_builtins(cls):
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert not hasattr(qc.Permissions(), "__dict__")


def test_permission_violation_cannot_be_created_from_python():
    with pytest.raises(TypeError, match=r"^cannot create 'builtins\.PermissionViolation' instances$"):
        qc.PermissionViolation()


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: qc.is_path_allowed(),
         "is_path_allowed() missing 2 required positional arguments: 'requested_path' and 'allowed_paths'"),
        (lambda: qc.is_path_allowed("a"),
         "is_path_allowed() missing 1 required positional argument: 'allowed_paths'"),
        (lambda: qc.is_path_allowed(allowed_paths=[]),
         "is_path_allowed() missing 1 required positional argument: 'requested_path'"),
        (lambda: qc.check_permission_budget(),
         "check_permission_budget() missing 3 required positional arguments: "
         "'budget', 'skill_perms', and 'skill_name'"),
        (lambda: qc.read_lockfile("a", "b"), "read_lockfile() takes 1 positional arguments but 2 were given"),
        (lambda: qc.is_path_allowed("a", [], "c"), "is_path_allowed() takes 2 positional arguments but 3 were given"),
        (lambda: qc.Permissions(1, 2, 3, 4, 5),
         "Permissions.__new__() takes from 0 to 4 positional arguments but 5 were given"),
        (lambda: qc.is_domain_allowed("a", [], x=1), "is_domain_allowed() got an unexpected keyword argument 'x'"),
        (lambda: qc.Permissions(network=[]), "Permissions.__new__() got an unexpected keyword argument 'network'"),
        (lambda: qc.is_domain_allowed("a", [], domain="b"),
         "is_domain_allowed() got multiple values for argument 'domain'"),
        (lambda: qc.is_domain_allowed("a", **{"\ud800": 1}),
         "is_domain_allowed() got an unexpected keyword argument '\ud800'"),
    ],
)
def test_binding_messages(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert type(raised.value) is TypeError
    assert str(raised.value) == message


def test_every_parameter_may_be_passed_by_keyword_in_any_order():
    assert qc.is_path_allowed(allowed_paths=["a/**"], requested_path="a/b") is True
    assert qc.is_domain_allowed(allowed_domains=["x"], domain="x") is True
    permissions = qc.Permissions(subprocess=True, fs_write=["w"], network_outbound=["n"], fs_read=["r"])
    assert (permissions.network_outbound, permissions.filesystem_read, permissions.filesystem_write,
            permissions.subprocess) == (["n"], ["r"], ["w"], True)


class Strange:
    pass


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: qc.is_path_allowed(1, []), "argument 'requested_path': 'int' object is not an instance of 'str'"),
        (lambda: qc.is_path_allowed(None, []), "argument 'requested_path': 'None' is not an instance of 'str'"),
        (lambda: qc.is_path_allowed("a", {"a"}), "argument 'allowed_paths': 'set' object is not an instance of 'Sequence'"),
        (lambda: qc.is_path_allowed("a", {"a": 1}),
         "argument 'allowed_paths': 'dict' object is not an instance of 'Sequence'"),
        (lambda: qc.is_path_allowed("a", iter(["a"])),
         "argument 'allowed_paths': 'list_iterator' object is not an instance of 'Sequence'"),
        (lambda: qc.is_path_allowed("a", ["a", 1]), "argument 'allowed_paths': 'int' object is not an instance of 'str'"),
        (lambda: qc.is_path_allowed("a", [b"a"]), "argument 'allowed_paths': 'bytes' object is not an instance of 'str'"),
        (lambda: qc.verify_integrity(bytearray(b"x"), ""),
         "argument 'data': 'bytearray' object is not an instance of 'bytes'"),
        (lambda: qc.extract_tarball(memoryview(b"x"), ""),
         "argument 'data': 'memoryview' object is not an instance of 'bytes'"),
        (lambda: qc.check_permission_budget(1, 2, 3),
         "argument 'budget': 'int' object is not an instance of 'Permissions'"),
        (lambda: qc.check_permission_budget(qc.Permissions(), {}, 3),
         "argument 'skill_perms': 'dict' object is not an instance of 'Permissions'"),
        (lambda: qc.check_permission_budget(qc.Permissions(), qc.Permissions(), Strange()),
         "argument 'skill_name': 'Strange' object is not an instance of 'str'"),
    ],
)
def test_conversion_errors_name_the_first_bad_parameter(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_a_str_is_refused_as_a_list_of_strings():
    with pytest.raises(TypeError, match=r"^argument 'allowed_paths': .*str.* list"):
        qc.is_path_allowed("a", "a")


def test_str_and_bytes_subclasses_and_sequence_types_are_accepted():
    class Text(str):
        pass

    class Paths(list):
        pass

    assert qc.is_path_allowed(Text("a"), Paths([Text("a")])) is True
    assert qc.is_path_allowed("a", ("b", "a")) is True
    assert qc.is_domain_allowed("a", range(0)) is False  # an empty sequence of anything


def test_exceptions_raised_while_iterating_a_sequence_are_wrapped_with_their_cause():
    class Failing:
        def __len__(self):
            raise ValueError("no length")

        def __getitem__(self, index):
            if index == 0:
                return "x"
            try:
                raise KeyError("root")
            except KeyError as root:
                raise TypeError("bad item") from root

    with pytest.raises(TypeError) as raised:
        qc.is_path_allowed("x", Failing())
    assert str(raised.value) == "argument 'allowed_paths': bad item"
    assert isinstance(raised.value.__cause__, KeyError)

    class Broken:
        def __getitem__(self, index):
            raise ZeroDivisionError("not a TypeError")

    with pytest.raises(ZeroDivisionError):
        qc.is_path_allowed("x", Broken())


def test_sequence_that_mutates_itself_while_iterated_is_handled():
    class Growing(list):
        def __iter__(self):
            for item in list.__iter__(self):
                self.append("later")
                if len(self) > 5:
                    return
                yield item

    # Whatever the iterator yields is what is converted: here "a" and then "later".
    assert qc.is_path_allowed("later", Growing(["a"])) is True
