"""Skills and dependencies come back in byte order with the last of repeated
names kept, also in maps long enough to be sorted by their names' leading
bytes taken as numbers: names that agree in their first 8, 16, 24 bytes or
more, prefixes of one another, non-ASCII bytes, repeated names."""
import json

from hypothesis import given, settings, strategies as st

import quillet_core as qc

PREFIXES = ["", "@team-12/", "@team-12/skill-0", "@team-12/skill-0123456789", "é" * 9, "\x7f" * 8]
names = st.builds(lambda prefix, tail: prefix + tail, st.sampled_from(PREFIXES),
                  st.text(st.sampled_from("0123456789aZ~é\x00"), max_size=12))


def by_bytes(pairs):
    kept = {}
    for name, value in pairs:
        kept[name] = value  # the last of repeated names wins
    return sorted(kept.items(), key=lambda kv: kv[0].encode())


@settings(max_examples=150, deadline=None)
@given(st.lists(st.tuples(names, st.integers(0, 9)), min_size=17, max_size=60))
def test_long_maps_come_back_in_byte_order_with_the_last_repeat(tmp_path_factory, pairs):
    path = tmp_path_factory.mktemp("order") / "lock.json"
    entry = '{"resolved":"%d","integrity":"i","permissions":{},"dependencies":{%s}}'
    dependencies = ",".join(f"{json.dumps(n)}:{json.dumps(str(v))}" for n, v in pairs)
    skills = ",".join(f"{json.dumps(n)}:" + entry % (v, dependencies) for n, v in pairs)
    qc.write_lockfile(str(path), '{"lockfileVersion":1,"skills":{%s}}' % skills)
    # Objects as lists of members, so that a name given twice would show.
    skills = dict(json.loads(qc.read_lockfile(str(path)), object_pairs_hook=list))["skills"]
    expected = by_bytes(pairs)
    assert [(n, int(dict(e)["resolved"])) for n, e in skills] == expected
    for _, e in skills:
        assert dict(e)["dependencies"] == [(n, str(v)) for n, v in expected]
