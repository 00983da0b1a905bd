// Validates every .glb and .gltf named on the command line (or found in a
// folder named there) with the official glTF validator. Fails on any error or
// warning, printing every message; exits 77 (a skipped test to CTest) when the
// validator is not installed here: run `npm ci` in this folder.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, basename } from 'node:path';

let validator;
try {
    validator = await import('gltf-validator');
} catch {
    console.error('gltf-validator is not installed: run npm ci in tests/gltf/validator');
    process.exit(77);
}
const validateBytes = validator.validateBytes ?? validator.default.validateBytes;

const files = [];
for (const arg of process.argv.slice(2)) {
    let stat;
    try {
        stat = statSync(arg);
    } catch (error) {
        console.error(`${arg}: ${error.message}`);
        process.exit(1);
    }
    if (stat.isDirectory()) {
        for (const name of readdirSync(arg).sort()) {
            if (/\.(glb|gltf)$/i.test(name)) files.push(join(arg, name));
        }
    } else {
        files.push(arg);
    }
}
if (files.length === 0) {
    console.error('no .glb or .gltf files to validate');
    process.exit(1);
}

let failed = false;
for (const file of files) {
    // Every resource is embedded: a file that names an external one fails.
    const report = await validateBytes(new Uint8Array(readFileSync(file)), {
        uri: basename(file),
        maxIssues: 0,
        externalResourceFunction: (uri) => Promise.reject(new Error(`external resource ${uri}`)),
    });
    const { numErrors, numWarnings, numInfos, messages } = report.issues;
    console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings, ${numInfos} infos`);
    for (const m of messages) {
        const kind = ['error', 'warning', 'info', 'hint'][m.severity];
        console.log(`  ${kind} ${m.code} ${m.pointer ?? ''}: ${m.message}`);
    }
    if (numErrors > 0 || numWarnings > 0) failed = true;
}
process.exit(failed ? 1 : 0);
