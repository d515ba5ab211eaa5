"""Checks a few requested paths and domains against allow-lists."""
import quillet_core as qc

allowed_paths = ["skills/data/**", "config/settings.json"]
for request in ["skills/data/x.json", "skills/database", "config/settings.json", "skills/data/../../etc"]:
    print(f"path   {request!r:28} allowed: {qc.is_path_allowed(request, allowed_paths)}")

allowed_domains = ["*.alpha.test", "status.beta.test"]
for request in ["api.alpha.test", "badalpha.test", "status.beta.test"]:
    print(f"domain {request!r:28} allowed: {qc.is_domain_allowed(request, allowed_domains)}")
