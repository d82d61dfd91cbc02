// A minimal stand-in for the atoms store in tests of the data code: it holds
// atoms and positions and places atoms without a position in a simple column.
import type { Atom } from '../../data/records'
import type { Point } from '../../map/point'
import type { AtomsStoreContract } from '../atomsContract'

export class PlainAtoms implements AtomsStoreContract {
  atoms: Atom[] = []
  positions = new Map<string, Point>()
  historyResets = 0

  addAtoms(list: Atom[]): void {
    let row = 0
    for (const a of list) {
      this.atoms.push(a)
      if (typeof a.x === 'number' && typeof a.y === 'number') {
        this.positions.set(a.id, { x: a.x, y: a.y })
      } else {
        const placed = { x: 1000, y: 72 * row++ }
        a.x = placed.x
        a.y = placed.y
        this.positions.set(a.id, placed)
      }
    }
  }

  addLoadedAtoms(list: Atom[]): void {
    this.addAtoms(list)
  }

  clearSession(sessionId: string): void {
    const gone = new Set(this.atoms.filter((a) => a.session_id === sessionId).map((a) => a.id))
    this.atoms = this.atoms.filter((a) => !gone.has(a.id))
    for (const id of gone) this.positions.delete(id)
  }

  resetHistory(): void {
    this.historyResets++
  }
}
