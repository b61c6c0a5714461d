"""The installed module, imported from the staging directory in a clean environment."""
import os
import unittest

STAGE = os.environ["TARVO_STAGE"]


def under_stage(path):
    return os.path.realpath(path).startswith(os.path.realpath(STAGE) + os.sep)


class InstalledModuleTest(unittest.TestCase):
    def test_module_and_library_come_from_the_installation(self):
        import tarvo
        self.assertTrue(under_stage(tarvo.__file__), tarvo.__file__)
        # The library the run path found, where the loader shows it.
        if os.path.exists("/proc/self/maps"):
            with open("/proc/self/maps") as maps:
                cores = {line.split()[-1] for line in maps if "libtarvo_core" in line}
            self.assertTrue(cores)
            self.assertTrue(all(under_stage(path) for path in cores), cores)

    def test_resolves_an_example_location(self):
        import tarvo
        result = tarvo.GenericResolver().context_from_path(
            "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.1001.exr")
        self.assertEqual(result.status, tarvo.ResolverStatus.SUCCESS)
        self.assertEqual(result.context["project"], "aurora")
        self.assertEqual(result.context["frame"], 1001)


if __name__ == "__main__":
    unittest.main()
