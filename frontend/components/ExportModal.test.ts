// @vitest-environment jsdom
// The export dialog against a fake local model server; the host channel
// answers the save dialog and the export commands the way the native side does.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { openaiTextReply } from '../../tests/fakes/modelServer'
import { makeAtom, makeSession } from '../data/testing/fixtures'
import { useLocalModelServer } from '../providers/testing/localModel'
import { useAtomsStore } from '../stores/atoms'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import { useUsageStore } from '../stores/usage'
import ExportModal from './ExportModal.vue'
import { EXPORT_PROMPT } from '../parsing/chatPrompts'
import { until } from './testing/waits'

const server = useLocalModelServer()
let wrapper: VueWrapper | null = null
let calls: { command: string; args: Record<string, unknown> }[] = []
let dialogAnswer: string | null = null
let exportRejection: string | null = null

beforeEach(() => {
  setActivePinia(createPinia())
  calls = []
  dialogAnswer = null
  exportRejection = null
  window.__KAVRI_IPC__ = {
    invoke: async (command: string, args: unknown) => {
      calls.push({ command, args: args as Record<string, unknown> })
      if (command === 'plugin:dialog|save') return dialogAnswer
      if (command === 'export_pdf' || command === 'export_docx') {
        if (exportRejection !== null) throw exportRejection
        return null
      }
      throw new Error(`Command ${command} not found`)
    },
    addListener: () => 0,
    removeListener: () => undefined,
  }
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  delete window.__KAVRI_IPC__
})

async function openWith(title: string, atoms: { title: string; body: string }[]) {
  const sessions = useSessionsStore()
  sessions.replaceSessions([makeSession({ id: 's1', title })])
  sessions.setActive('s1')
  useSettingsStore().setValue('defaultModel', 'ollama')
  useAtomsStore().addAtoms(atoms.map((a, i) => makeAtom({ id: `a${i}`, session_id: 's1', ...a, x: 0, y: i * 72 })))
  wrapper = mount(ExportModal, { props: { open: true }, attachTo: document.body })
  await nextTick()
}
const generateButton = () => wrapper!.find('.session-modal__primary')
const status = () => wrapper!.find('.export-modal__status')
/** Presses Generate and waits until its work is over: the model was asked, and the button is idle again. */
const generate = async () => {
  const asked = server.calls.length
  await generateButton().trigger('click')
  await until(() => server.calls.length > asked && generateButton().text() === 'Generate', 'the model asked and the button idle again')
}

describe('export', () => {
  it('says so when the session has no atoms', async () => {
    await openWith('Empty', [])
    expect(wrapper!.text()).toContain('This session has no atoms to export.')
  })

  it.each([
    ['pdf', 'Guide · Welcome to Kavri', 'guide___welcome_to_kavri.pdf', 'PDF Document', 'export_pdf'],
    ['docx', 'éè à', '____.docx', 'Word Document', 'export_docx'],
    ['docx', '', 'kavri_export.docx', 'Word Document', 'export_docx'],
  ])('as %s for %j suggests %s and calls the export with the model\'s Markdown', async (format, title, name, filter, command) => {
    await openWith(title, [{ title: 'A', body: 'a' }])
    if (format === 'pdf') await wrapper!.find('input[value="pdf"]').setValue(true)
    dialogAnswer = `/tmp/out.${format}`
    server.enqueue({ ...openaiTextReply('# Report\n\nBody.', { prompt_tokens: 9, completion_tokens: 4 }), delayMs: 100 })
    await generateButton().trigger('click')
    expect(generateButton().text()).toBe('Synthesizing…')
    await until(() => generateButton().text() === 'Generate')

    expect((server.calls[0].body as { messages: unknown }).messages).toEqual([
      { role: 'system', content: EXPORT_PROMPT },
      { role: 'user', content: '[ATOM: A]\na' },
    ])
    expect(calls).toEqual([
      { command: 'plugin:dialog|save', args: { options: { defaultPath: name, filters: [{ name: filter, extensions: [format] }] } } },
      { command, args: { markdown: '# Report\n\nBody.', path: `/tmp/out.${format}` } },
    ])
    expect(status().text()).toBe('Document saved.')
    expect(useUsageStore().sessionChatOutput).toBe(4)
  })

  it('adds a trimmed instruction to the request, and a blank one nothing', async () => {
    await openWith('S', [{ title: 'A', body: 'a' }])
    server.enqueue(openaiTextReply('# One'), openaiTextReply('# Two'))
    await wrapper!.find('textarea').setValue('  as a recipe  ')
    await generate()
    await wrapper!.find('textarea').setValue('   ')
    await generate()
    const sent = server.calls.map((c) => (c.body as { messages: { content: string }[] }).messages[1].content)
    expect(sent).toEqual(['[ATOM: A]\na\n\nAdditional instruction: as a recipe', '[ATOM: A]\na'])
  })

  it('a cancelled save dialog ends quietly; a rejected export shows its text', async () => {
    await openWith('S', [{ title: 'A', body: 'a' }])
    server.enqueue(openaiTextReply('# One'), openaiTextReply('# Two'))
    await generate()
    expect(calls.map((c) => c.command)).toEqual(['plugin:dialog|save'])
    expect(status().exists()).toBe(false)

    dialogAnswer = '/nowhere/x.docx'
    exportRejection = 'cannot create file: No such file or directory (os error 2)'
    await generate()
    expect(status().text()).toBe(exportRejection)
    expect(status().classes()).toContain('export-modal__status--error')
  })

  it('cannot be closed while busy; closing keeps the format and clears the rest', async () => {
    await openWith('S', [{ title: 'A', body: 'a' }])
    await wrapper!.find('input[value="pdf"]').setValue(true)
    await wrapper!.find('textarea').setValue('note')
    server.enqueue({ ...openaiTextReply('# One'), delayMs: 150 })
    await generateButton().trigger('click')
    await wrapper!.find('.session-modal__close').trigger('click')
    expect(wrapper!.emitted('close')).toBeUndefined()
    await until(() => generateButton().text() === 'Generate')
    await wrapper!.find('.session-modal__close').trigger('click')
    expect(wrapper!.emitted('close')).toHaveLength(1)
    expect(wrapper!.find('textarea').element.value).toBe('')
    expect(wrapper!.find<HTMLInputElement>('input[value="pdf"]').element.checked).toBe(true)
  })
})
